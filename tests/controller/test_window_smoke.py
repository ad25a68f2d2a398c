"""The controller's window builds and works on its data, under a real Tk display."""

import contextlib
import os
import sys
import tempfile
import tkinter as tk
import unittest
from unittest import mock

from controller_program import load_program

app = load_program()

CAMPAIGNS = [
    {"title": "Spring sale", "message": "Everything 20 % off \u2014 this week only!",
     "targets": ["https://www.facebook.com/QuorvantaShop",
                 "https://www.facebook.com/groups/123456789/"]},
    {"title": "Opening hours", "message": "Open Sundays from now on.",
     "targets": ["https://www.facebook.com/profile.php?id=1000"]},
]


@unittest.skipIf(sys.platform != "win32" and not os.environ.get("DISPLAY"),
                 "no X display: run this test under xvfb-run")
class WindowTest(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        self.folder = os.path.join(temp.name, app.APP_NAME)
        self.store = app.CampaignStore(self.folder)

    def open_window(self):
        self.root = tk.Tk()
        self.addCleanup(self.destroy)
        self.window = app.PosterWindow(self.root, self.folder, environ={})
        self.root.update()
        return self.window

    def destroy(self):
        try:
            self.root.destroy()
        except tk.TclError:
            pass  # the test closed the window itself

    def listed(self):
        return list(self.window.listbox.get(0, "end"))

    def select(self, index):
        self.window.listbox.selection_clear(0, "end")
        self.window.listbox.selection_set(index)
        self.window._on_select()

    def test_window_shows_title_stored_campaigns_and_status(self):
        self.store.save(CAMPAIGNS)
        window = self.open_window()
        self.assertEqual(self.root.title(), "Quorvanta Social Media Poster")
        self.assertEqual(self.listed(), ["Spring sale", "Opening hours"])
        self.assertEqual(window.notice.get(), "")
        self.assertIn("Playwright:", window.env_status.get())
        self.assertIn("Edge: not found", window.env_status.get())

    def test_damaged_file_is_reported_in_the_window(self):
        os.makedirs(self.folder)
        with open(self.store.path, "wb") as stream:
            stream.write(b"{ not json")
        window = self.open_window()
        self.assertEqual(self.listed(), [])
        kept = [name for name in os.listdir(self.folder) if ".damaged-" in name]
        self.assertEqual(len(kept), 1)
        self.assertIn(kept[0], window.notice.get())

    def test_unopenable_file_switches_changes_off(self):
        os.makedirs(self.store.path)  # opening a folder as the file fails
        window = self.open_window()
        self.assertIn("could not be read", window.notice.get())
        self.assertTrue(window.buttons["Save"].instate(["disabled"]))
        window.title_entry.insert(0, "New")
        window.message_text.insert("1.0", "Text")
        window.targets_text.insert("1.0", "https://facebook.com/x")
        window.save()  # as if called while disabled: must still write nothing
        self.assertTrue(os.path.isdir(self.store.path))
        self.assertEqual(os.listdir(self.folder), [app.DATA_FILE_NAME])

    def test_add_edit_and_delete_are_saved_at_once(self):
        self.store.save(CAMPAIGNS[:1])
        window = self.open_window()
        window.new()
        window.title_entry.insert(0, "  Weekend ")
        window.message_text.insert("1.0", "Two lines\nof text")
        window.targets_text.insert("1.0", "https://www.facebook.com/a\n\n  https://facebook.com/b  \n")
        window.save()
        added = {"title": "Weekend", "message": "Two lines\nof text",
                 "targets": ["https://www.facebook.com/a", "https://facebook.com/b"]}
        self.assertEqual(self.store.load(), ([CAMPAIGNS[0], added], None))
        self.assertEqual(self.listed(), ["Spring sale", "Weekend"])

        self.select(0)
        self.assertEqual(window.form(), CAMPAIGNS[0])
        window.title_entry.delete(0, "end")
        window.title_entry.insert(0, "Summer sale")
        window.save()
        self.assertEqual(self.store.load()[0][0]["title"], "Summer sale")
        self.assertEqual(self.listed(), ["Summer sale", "Weekend"])

        with mock.patch.object(app.messagebox, "askyesno", return_value=True):
            window.delete()
        self.assertEqual(self.store.load(), ([added], None))
        self.assertEqual(self.listed(), ["Weekend"])

    def test_refused_or_failed_save_changes_nothing(self):
        self.store.save(CAMPAIGNS)
        window = self.open_window()
        self.select(1)
        for name, target, fault in (
                ("invalid address", "facebook.com/page", None),
                ("disk error", "https://facebook.com/ok",
                 mock.patch.object(app.os, "replace", side_effect=PermissionError("in use")))):
            with self.subTest(name):
                window.targets_text.delete("1.0", "end")
                window.targets_text.insert("1.0", target)
                with mock.patch.object(app.messagebox, "showerror") as shown, (fault or contextlib.nullcontext()):
                    window.save()
                shown.assert_called_once()
                self.assertEqual(self.store.load(), (CAMPAIGNS, None))
                self.assertEqual(window.campaigns, CAMPAIGNS)
                # The user's typing is still in the form to correct.
                self.assertEqual(window.form()["targets"], [target])

    def test_open_in_edge_copies_the_message_and_hands_over_the_targets(self):
        self.store.save(CAMPAIGNS)
        window = self.open_window()
        self.root.clipboard_clear()
        self.root.clipboard_append("before")
        self.select(0)
        with mock.patch.object(app, "playwright_installed", return_value=False), \
                mock.patch.object(app.messagebox, "showerror") as shown:
            window.open_in_edge()
        shown.assert_called_once()
        self.assertEqual(self.root.clipboard_get(), "before")

        with mock.patch.object(app, "playwright_installed", return_value=True), \
                mock.patch.object(app, "EdgeSession") as session_class:
            window.open_in_edge()
        session_class.assert_called_once_with(
            os.path.join(self.folder, "edge-profile"), window.reports)
        session_class.return_value.start.assert_called_once_with()
        session_class.return_value.open_targets.assert_called_once_with(CAMPAIGNS[0]["targets"])
        self.assertEqual(self.root.clipboard_get(), CAMPAIGNS[0]["message"])

    def test_closing_with_unsaved_changes_asks_and_erases_nothing(self):
        self.store.save(CAMPAIGNS)
        with open(self.store.path, "rb") as stream:
            before = stream.read()
        window = self.open_window()
        self.select(1)
        window.message_text.insert("end", " Changed.")
        with mock.patch.object(app.messagebox, "askyesno", return_value=False) as asked:
            window.close()
        asked.assert_called_once()
        self.assertTrue(self.root.winfo_exists())
        with mock.patch.object(app.messagebox, "askyesno", return_value=True):
            window.close()
        with self.assertRaises(tk.TclError):
            self.root.winfo_exists()
        with open(self.store.path, "rb") as stream:
            self.assertEqual(stream.read(), before)


if __name__ == "__main__":
    unittest.main()
