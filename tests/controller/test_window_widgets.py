"""A long table changes by the rows that changed, in parts if need be, and
keeps the user's chosen row wherever it still is."""

import tkinter as tk
import unittest
from tkinter import ttk

from poster.window.widgets import FIRST_FILL_PART, TreeSync, append_to_tree, fill_tree, update_tree


def rows(text):
    """"a b c" as rows whose values name them; "b*" has other values."""
    return [(word.rstrip("*"), (word,)) for word in text.split()]


class TreeSyncTest(unittest.TestCase):
    def setUp(self):
        self.root = tk.Tk()
        self.addCleanup(self.root.destroy)
        self.tree = ttk.Treeview(self.root, columns=("value",))

    def shown(self):
        return [(iid, self.tree.item(iid, "values")[0]) for iid in self.tree.get_children()]

    def test_the_rows_become_the_new_ones_whatever_changed_in_any_parts(self):
        # (shown before, shown after, the chosen row before, chosen after)
        cases = [
            ("a b c d", "n a b c d", "c", "c"),  # a new run on top
            ("a b c d", "a b* c d", "b", "b"),  # a value changed
            ("a b c d", "a c d", "a", "a"),  # one gone
            ("a b c d", "a b", "c", None),  # the chosen one gone
            ("a b c d", "d a b c", "d", "d"),  # moved: put in again, still chosen
            ("a b c d", "x y", "a", None),  # all new
            ("", "a b", None, None),
            ("a b", "", "b", None),
        ]
        for before, after, chosen, still in cases:
            for parts in (1, 2, 3):
                with self.subTest(before=before, after=after, parts=parts):
                    self.tree.delete(*self.tree.get_children())
                    self.tree.shown_values = {}
                    fill_tree(self.tree, rows(before))
                    if chosen:
                        self.tree.selection_set(chosen)
                        self.tree.focus(chosen)
                    new = rows(after)
                    sync = TreeSync(self.tree)
                    for part in range(parts):
                        sync.add(new[part * len(new) // parts:(part + 1) * len(new) // parts])
                        # Meanwhile the other helpers see what the tree shows.
                        self.assertEqual(list(self.tree.shown_values), list(self.tree.get_children()))
                    sync.finish()
                    self.assertEqual(self.shown(), [(iid, word) for iid, (word,) in new])
                    self.assertEqual(self.tree.shown_values, dict(new))
                    self.assertEqual(self.tree.selection(), (still,) if still else ())
                    self.assertEqual(self.tree.focus(), still or "")

    def test_an_empty_list_takes_thousands_a_part_a_turn_and_a_fill_meanwhile_takes_over(self):
        many = [(str(number), (f"row {number}",)) for number in range(2500)]
        fill_tree(self.tree, many)
        self.assertEqual(len(self.tree.get_children()), FIRST_FILL_PART)
        while self.tree.pending_fill:
            self.root.update()
        self.assertEqual(self.tree.get_children(), tuple(iid for iid, _ in many))
        self.tree.delete(*self.tree.get_children())
        self.tree.shown_values = {}
        fill_tree(self.tree, many)
        fewer = many[500:1500] + [("new", ("new",))]
        fill_tree(self.tree, fewer)  # the schedules changed before the first were all in
        self.root.update()
        self.assertIsNone(self.tree.pending_fill)
        self.assertEqual(self.shown(), [(iid, word) for iid, (word,) in fewer])

    def test_rows_changed_between_parts_are_taken_as_they_are(self):
        fill_tree(self.tree, rows("a b c"))
        sync = TreeSync(self.tree)
        sync.add(rows("n a"))
        update_tree(self.tree, rows("c*"))  # a run marked in this window meanwhile
        sync.add(rows("b c"))
        sync.finish()
        self.assertEqual(self.shown(), [("n", "n"), ("a", "a"), ("b", "b"), ("c", "c")])
        append_to_tree(self.tree, rows("d"))
        fill_tree(self.tree, rows("a d"))
        self.assertEqual(self.shown(), [("a", "a"), ("d", "d")])


if __name__ == "__main__":
    unittest.main()
