"""The data file changed under the program by a sync program: replaced or
moved away while it is open, or a journal from another computer beside it."""

import contextlib
import os
import shutil
import sqlite3
import unittest
from unittest import mock

from poster.paths import BACKUP_FOLDER_NAME, DATABASE_NAME
from poster.store import store as store_module
from poster.store.errors import REPLACED_WHILE_SAVING, StoreError
from poster.store.store import Store
from test_store import SPRING, WEEKEND, StoreTestCase, titles


def campaigns_in(path):
    with contextlib.closing(sqlite3.connect(path)) as raw:
        return sorted(row[0] for row in raw.execute("SELECT title FROM campaigns"))


class ReplacedFileTest(StoreTestCase):
    def replace_with_other_version(self):
        """Another program puts another version of the data in place of the
        file, as a sync program or a restore from the cloud's history does."""
        other_folder = os.path.join(os.path.dirname(self.folder), "Elsewhere")
        shutil.rmtree(other_folder, ignore_errors=True)
        shutil.copytree(self.folder, other_folder)
        other, _, _ = Store.open(other_folder)
        other.add_campaign(**dict(WEEKEND, title="Made elsewhere"))
        other.close()
        os.replace(os.path.join(other_folder, DATABASE_NAME), self.path)

    def test_changes_after_the_file_was_replaced_go_into_the_file_there_now(self):
        store = self.open_store()
        store.add_campaign(**SPRING)
        self.replace_with_other_version()
        store.add_campaign(**WEEKEND)  # SQLite alone: "attempt to write a readonly database"
        self.assertEqual(store.opened, 2)
        self.assertEqual(campaigns_in(self.path), ["Made elsewhere", "Spring sale", "Weekend"])
        self.assertEqual(titles(store), ["Made elsewhere", "Spring sale", "Weekend"])
        self.assertEqual([title for _, title in store.campaign_titles()],
                         ["Made elsewhere", "Spring sale", "Weekend"])
        # Replaced again before closing: the backup is of the file there now.
        self.replace_with_other_version()
        backup = store.back_up(store_module.utc_now())
        self.assertIn("Made elsewhere", campaigns_in(backup))
        self.assertEqual(campaigns_in(backup), campaigns_in(self.path))

    def test_a_replacement_seen_first_by_the_window_refresh_is_followed(self):
        store = self.open_store()
        store.add_campaign(**SPRING)
        self.replace_with_other_version()
        store.data_version()
        self.assertEqual((store.opened, titles(store)), (2, ["Made elsewhere", "Spring sale"]))

    def test_a_file_moved_away_is_said_and_never_replaced_by_an_empty_one(self):
        store = self.open_store()
        store.add_campaign(**SPRING)
        os.rename(self.path, self.path + ".moved")
        with self.assertRaisesRegex(StoreError, f"^The data file {self.path} was moved or "
                                                "deleted by another program, so nothing can be "
                                                "saved. Put it back where it was.$"):
            store.add_campaign(**WEEKEND)
        self.assertFalse(os.path.exists(self.path))
        os.rename(self.path + ".moved", self.path)
        store.add_campaign(**WEEKEND)
        self.assertEqual(campaigns_in(self.path), ["Spring sale", "Weekend"])

    def test_without_file_numbers_sqlites_own_code_tells_of_the_replacement(self):
        # Some file systems number no files; SQLite then finds it at the write.
        with mock.patch.object(store_module, "file_identity", return_value=None):
            store = self.open_store()
            store.add_campaign(**SPRING)
            self.replace_with_other_version()
            with self.assertRaises(StoreError) as refused:
                store.add_campaign(**WEEKEND)
            self.assertEqual(str(refused.exception), REPLACED_WHILE_SAVING)
            store.add_campaign(**WEEKEND)  # saved again, as the message says
        self.assertEqual(campaigns_in(self.path), ["Made elsewhere", "Spring sale", "Weekend"])


class ForeignJournalTest(StoreTestCase):
    def test_a_journal_from_another_computers_copy_is_moved_aside_unused(self):
        store = self.open_store()
        for number in range(40):
            store.add_campaign(**dict(SPRING, title=f"Shared {number}"))
        store.close()
        laptop_folder = os.path.join(os.path.dirname(self.folder), "Laptop")
        shutil.copytree(self.folder, laptop_folder)
        laptop, _, _ = Store.open(laptop_folder)
        for number in range(40):
            laptop.add_campaign(**dict(WEEKEND, title=f"Laptop {number}"))
        laptop.close()
        # The laptop's program is cut off in a change that had begun writing its
        # file: its journal is left, and the sync program brings it here.
        laptop_path = os.path.join(laptop_folder, DATABASE_NAME)
        with contextlib.closing(sqlite3.connect(laptop_path, isolation_level=None)) as raw:
            raw.execute("PRAGMA cache_size = 2")  # the change spills into the file
            raw.execute("BEGIN IMMEDIATE")
            raw.execute("UPDATE campaigns SET message = message || message || message")
            shutil.copy(laptop_path + "-journal", self.path + "-journal")
            raw.execute("ROLLBACK")
        with open(self.path + "-journal", "rb") as stream:
            journal = stream.read()
        store = self.open_store()
        self.assertEqual(titles(store), sorted(f"Shared {number}" for number in range(40)))
        self.assertEqual(store.db.execute("PRAGMA integrity_check").fetchone()[0], "ok")
        self.assertEqual(os.listdir(self.folder), [BACKUP_FOLDER_NAME, DATABASE_NAME])
        [moved] = os.listdir(os.path.join(self.folder, BACKUP_FOLDER_NAME))
        self.assertRegex(moved, r"^poster\.sqlite3-journal\.from-another-computer-\d{8}-\d{6}$")
        self.assertEqual(store.foreign_journal,
                         os.path.join(self.folder, BACKUP_FOLDER_NAME, moved))
        with open(store.foreign_journal, "rb") as stream:
            self.assertEqual(stream.read(), journal)


if __name__ == "__main__":
    unittest.main()
