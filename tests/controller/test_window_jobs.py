"""Work the window hands to a thread: a restore holds the window while it
writes, and the check of the whole file, made once the window is up, deals
with damage as the opening does."""

import datetime
import os
import shutil
import tkinter as tk
import unittest
from unittest import mock

from window_testing import TARGETS, WindowTestCase
from poster.paths import DATABASE_NAME
from poster.store.backups import list_backups
from poster.store.store import Store


class RestoreTest(WindowTestCase):
    def seed_and_back_up(self):
        store = self.other_window()
        for title in ("Spring sale", "Weekend"):
            store.add_campaign(title, "Text", TARGETS, None)
        store.back_up(self.now - datetime.timedelta(hours=1))
        return store

    def test_a_restore_runs_on_a_thread_holding_the_window_and_reading_nothing(self):
        store = self.seed_and_back_up()
        weekend = store.campaign(store.order.page("weekend", 0, 1)[0][0])
        store.delete_campaign(weekend["id"], weekend["version"])
        window = self.open_window()
        self.dialogs.backup_choice = list_backups(self.folder)[0]
        window.restore_backup()
        self.assertTrue(window.jobs.holding())
        [hold] = [child for child in self.root.winfo_children()
                  if isinstance(child, tk.Toplevel) and child.grab_status()]
        with mock.patch.object(window.store, "data_version", side_effect=AssertionError):
            window._tick()  # reads nothing while the thread writes
        self.pump_until(lambda: not window.jobs.busy())
        self.assertFalse(hold.winfo_exists())
        self.assertEqual(self.listed_campaigns(), ["Spring sale", "Weekend"])
        self.assertIn("Restored the backup", window.activity.get())


class LateDamageTest(WindowTestCase):
    def damaged_after_a_backup(self, page_of):
        """A backup, then runs written, then the page page_of(store) finds overwritten."""
        shutil.rmtree(self.folder, ignore_errors=True)
        store, _, _ = Store.open(self.folder)
        campaign = store.campaign(store.add_campaign("Spring sale", "Text", TARGETS, None))
        store.back_up(self.now - datetime.timedelta(hours=1))
        for number in range(60):  # runs after the backup, in pages the first screen never reads
            run = store.start_run(campaign, "Shop page", self.now)
            store.end_run(run, [(0, "posted", f"Note {number:02} " + "x" * 300)])
        page_size = store.db.execute("PRAGMA page_size").fetchone()[0]
        page = page_of(store, page_size)
        store.close()
        with open(os.path.join(self.folder, DATABASE_NAME), "r+b") as stream:
            stream.seek(page * page_size)
            stream.write(b"\xa5" * page_size)

    def test_damage_the_first_screen_does_not_read_is_found_and_the_backup_offered(self):
        def runs_page(store, page_size):  # the Reports tab reads it, after the first screen
            with open(store.path, "rb") as stream:
                return stream.read().index(b"Note 30 ") // page_size

        def index_page(store, _page_size):  # no tab reads it: only the check on its thread
            return store.db.execute("SELECT rootpage FROM sqlite_master "
                                    "WHERE name = 'campaigns_by_identity'").fetchone()[0] - 1

        for name, page_of in (("a page of runs", runs_page), ("an index", index_page)):
            with self.subTest(name):
                self.damaged_after_a_backup(page_of)
                self.dialogs.shown.clear()
                self.dialogs.answers += [True, None]  # the backup; what can be read: later
                window = self.open_window()
                [restore] = self.dialogs.texts("ask")
                self.assertIn("The data file was damaged. Restore the newest backup", restore)
                [damaged] = [name for name in os.listdir(self.folder) if ".damaged-" in name]
                self.assertIn(f"It is kept unchanged as {damaged}", window.notices.get())
                self.assertIn("Your data was restored from the newest backup.",
                              window.notices.get())
                self.assertEqual(self.listed_campaigns(), ["Spring sale"])
                self.assertEqual(self.report_rows(), [])  # the later runs are in the copy
                self.assertEqual(len(self.dialogs.texts("copy")), 1)
                self.destroy()


if __name__ == "__main__":
    unittest.main()
