"""Backups of the controller's data: taken with SQLite's backup API, kept in
rotation, listed with their counts and restored in place."""

import datetime
import itertools
import json
import os
import sqlite3
import subprocess
import time
import unittest

from poster.paths import APP_NAME, BACKUP_FOLDER_NAME, DATABASE_NAME, OLD_FILE_NAME
from poster.store.backups import (
    Backup, backup_files, backups_to_keep, list_backups, reserve_backup_path)
from poster.store.store import Store
from test_store import SPRING, WEEKEND, StoreTestCase, run_python


UTC = datetime.timezone.utc


def utc(text):
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M").replace(tzinfo=UTC)


def every_row(path):
    """Each table's rows and the schema version, read without the program."""
    with sqlite3.connect(path) as raw:
        tables = [row[0] for row in raw.execute(
            "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")
            if row[0] != "change_counts"]  # a restore moves these on, for the other windows
        content = {table: sorted(raw.execute(f"SELECT * FROM {table}").fetchall())
                   for table in tables}
        content["user_version"] = raw.execute("PRAGMA user_version").fetchone()
    raw.close()
    return content


def backup_names(folder):
    return sorted(os.listdir(os.path.join(folder, BACKUP_FOLDER_NAME)))


class BackupTestCase(StoreTestCase):
    def fill(self, store):
        """A row in every table."""
        old_file = os.path.join(self.folder, OLD_FILE_NAME)
        with open(old_file, "w", encoding="utf-8") as stream:
            json.dump({"campaigns": [dict(WEEKEND, identity_id=None)]}, stream)
        store.import_campaigns_file(old_file)
        identity = store.add_identity("Shop page")
        spring = store.campaign(store.add_campaign(**dict(SPRING, identity_id=identity)))
        store.add_schedule(spring["id"], "daily", datetime.datetime(2026, 3, 2, 9, 0),
                           utc("2026-03-02 08:00"))
        run = store.start_run(spring, "Shop page", utc("2026-03-01 10:00"))
        store.set_outcome(run, 0, "posted")
        return spring


class RestoreTest(BackupTestCase):
    def test_damaged_or_emptied_data_comes_back_whole_from_the_newest_backup(self):
        def garbage(path):
            with open(path, "wb") as stream:
                stream.write(b"This is not a database, just bytes. " * 200)

        def emptied(path):
            open(path, "wb").close()

        root = os.path.dirname(self.folder)
        for name, damage in (("damaged", garbage), ("emptied", emptied)):
            with self.subTest(name):
                self.folder = os.path.join(root, name, APP_NAME)
                self.path = os.path.join(self.folder, DATABASE_NAME)
                store = self.open_store()
                self.fill(store)
                store.back_up(utc("2026-03-01 12:00"))
                before = every_row(self.path)
                store.close()
                damage(self.path)
                store, kept, _ = Store.open(self.folder)
                self.addCleanup(store.close)
                self.assertEqual((kept is not None, store.found_empty),
                                 (name == "damaged", name != "damaged"))
                self.assertEqual(store.campaigns(), [])
                other_window = self.open_store()
                seen = other_window.data_version()
                newest = list_backups(self.folder)[0]
                undo = store.restore(newest)
                self.assertEqual(every_row(self.path), before)
                self.assertNotEqual(other_window.data_version(), seen)
                self.assertEqual([campaign["title"] for campaign in other_window.campaigns()],
                                 ["Spring sale", "Weekend"])
                # The data as it was before the restore is a backup too, so it can be undone.
                self.assertEqual([(backup.path, backup.campaigns) for backup in
                                  list_backups(self.folder)],
                                 [(undo, 0), (newest.path, 2)])

    def test_a_fresh_or_intact_file_is_not_taken_for_an_emptied_one(self):
        store = self.open_store()
        self.assertFalse(store.found_empty)  # created now
        store.close()
        self.assertFalse(self.open_store().found_empty)  # opened again, with its tables

    def test_a_backup_that_cannot_be_read_is_not_listed_and_not_restored(self):
        store = self.open_store()
        store.add_campaign(**SPRING)
        first = store.back_up(utc("2026-03-01 12:00"))
        self.fill(store)
        second = store.back_up(utc("2026-03-02 12:00"))
        backups = os.path.join(self.folder, BACKUP_FOLDER_NAME)
        with open(second, "rb") as stream:
            whole = stream.read()
        spoilt = {"poster-20260303-120000.sqlite3": b"not a database " * 100,
                  "poster-20260304-120000.sqlite3": whole[:len(whole) // 2],
                  "poster-20260305-120000.sqlite3": b""}
        for name, data in spoilt.items():
            with open(os.path.join(backups, name), "wb") as stream:
                stream.write(data)
        with open(os.path.join(backups, "notes.txt"), "w") as stream:
            stream.write("kept by the user")
        self.assertEqual(list_backups(self.folder), [
            Backup(second, utc("2026-03-02 12:00"), 3, 1),
            Backup(first, utc("2026-03-01 12:00"), 1, 0)])
        before = every_row(self.path)
        for name in spoilt:
            with self.subTest(name):
                with self.assertRaises(ValueError):
                    store.restore(os.path.join(backups, name))
                self.assertEqual(every_row(self.path), before)


class ConsistencyTest(BackupTestCase):
    def test_a_backup_taken_while_another_process_writes_is_consistent(self):
        store = self.open_store()
        counter = store.add_campaign(**dict(SPRING, message="0"))
        # Every transaction adds a run and counts it in the counter campaign's message.
        code = """
            import time
            counter = int(sys.argv[1])
            print("writing", flush=True)
            while True:
                with store._change() as db:
                    db.execute("INSERT INTO runs (started_utc, campaign_title, identity_name) "
                               "VALUES ('2026-03-01T10:00:00+00:00', 'Spring sale', 'Shop')")
                    db.execute("UPDATE campaigns SET message = CAST(message AS INTEGER) + 1 "
                               "WHERE id = ?", (counter,))
                time.sleep(0.002)  # as a window does between changes: readers get their turn
        """
        writer = run_python(code, self.folder, str(counter), stdout=subprocess.PIPE, text=True)
        self.addCleanup(writer.stdout.close)
        self.addCleanup(writer.wait)
        self.addCleanup(writer.kill)
        self.assertEqual(writer.stdout.readline().strip(), "writing")
        counts = []
        for day in range(1, 6):
            path = store.back_up(utc(f"2026-03-{day:02d} 12:00"))
            with sqlite3.connect(path) as copy:
                self.assertEqual(copy.execute("PRAGMA integrity_check").fetchone()[0], "ok")
                runs = copy.execute("SELECT count(*) FROM runs").fetchone()[0]
                message = copy.execute("SELECT message FROM campaigns WHERE id = ?",
                                       (counter,)).fetchone()[0]
            copy.close()
            self.assertEqual(message, str(runs))
            counts.append(runs)
            while store.campaign(counter)["message"] == message:  # the writer moves on
                time.sleep(0.01)
        self.assertEqual(counts, sorted(set(counts)))  # each backup saw later writes
        self.assertIsNone(writer.poll())  # still writing: every backup met a live writer


class RotationTest(BackupTestCase):
    # (what it shows, backups taken (UTC), those kept)
    CASES = [
        ("a few days: only the older one of a day goes",
         ["2026-03-01 09:00", "2026-03-01 20:00", "2026-03-02 09:00"],
         ["2026-03-01 20:00", "2026-03-02 09:00"]),
        # 2026-03-04 is a Wednesday: the daily ones reach back to Thursday the 26th,
        # then come the newest of ISO week 9 before that day, and of weeks 8, 7, 6.
        ("daily for two months, twice a day",
         [f"{day} {hour}" for day in (datetime.date(2026, 1, 1) + datetime.timedelta(n)
                                      for n in range(63)) for hour in ("08:00", "20:00")],
         ["2026-02-08 20:00", "2026-02-15 20:00", "2026-02-22 20:00", "2026-02-25 20:00",
          "2026-02-26 20:00", "2026-02-27 20:00", "2026-02-28 20:00", "2026-03-01 20:00",
          "2026-03-02 20:00", "2026-03-03 20:00", "2026-03-04 20:00"]),
        ("days without a backup do not count as days",
         ["2025-12-01 10:00", "2026-01-05 10:00", "2026-01-20 10:00", "2026-02-01 10:00",
          "2026-02-10 10:00", "2026-02-11 10:00", "2026-02-20 10:00", "2026-03-01 10:00",
          "2026-03-02 10:00", "2026-03-03 10:00", "2026-03-04 10:00", "2026-03-05 10:00"],
         ["2026-01-05 10:00", "2026-01-20 10:00", "2026-02-01 10:00", "2026-02-10 10:00",
          "2026-02-11 10:00", "2026-02-20 10:00", "2026-03-01 10:00", "2026-03-02 10:00",
          "2026-03-03 10:00", "2026-03-04 10:00", "2026-03-05 10:00"]),
        ("one week holds the last daily and the weekly before it",
         ["2026-02-23 10:00", "2026-02-24 10:00", "2026-02-25 10:00", "2026-02-26 10:00",
          "2026-02-27 10:00", "2026-02-28 10:00", "2026-03-01 10:00", "2026-03-02 10:00",
          "2026-03-03 10:00", "2026-03-04 10:00"],
         ["2026-02-25 10:00", "2026-02-26 10:00", "2026-02-27 10:00", "2026-02-28 10:00",
          "2026-03-01 10:00", "2026-03-02 10:00", "2026-03-03 10:00", "2026-03-04 10:00"]),
    ]

    def test_the_rule_keeps_seven_daily_and_four_weekly(self):
        for why, taken, kept in self.CASES:
            with self.subTest(why):
                newest_first = sorted(map(utc, taken), reverse=True)
                flags = backups_to_keep(newest_first)
                self.assertEqual(sorted(itertools.compress(newest_first, flags)),
                                 list(map(utc, kept)))

    def test_backups_taken_over_two_months_leave_those_the_rule_keeps(self):
        store = self.open_store()
        store.add_campaign(**SPRING)
        _, taken, kept = self.CASES[1]
        for moment in taken:
            path = store.back_up(utc(moment))
            self.assertTrue(os.path.exists(path))  # the one just taken is never pruned
        self.assertEqual(backup_names(self.folder),
                         [f"poster-{utc(moment):%Y%m%d-%H%M%S}.sqlite3" for moment in kept])

    def test_a_backup_is_due_at_start_up_when_the_newest_is_over_a_day_old(self):
        store = self.open_store()
        store.add_campaign(**SPRING)
        # (now, a backup taken)
        steps = [("2026-03-01 12:00", True),   # none yet
                 ("2026-03-02 11:59", False),  # less than a day since
                 ("2026-03-02 12:01", True),
                 ("2026-02-20 12:00", True)]   # the clock was set back
        for now, taken in steps:
            with self.subTest(now=now):
                path = store.back_up_if_due(utc(now))
                self.assertEqual(path is not None, taken)
                if taken:
                    self.assertEqual(os.path.basename(path),
                                     f"poster-{utc(now):%Y%m%d-%H%M%S}.sqlite3")
        self.assertEqual(len(backup_names(self.folder)), 3)

    def test_backups_within_one_second_get_their_own_names_in_order(self):
        folder = os.path.join(self.folder, BACKUP_FOLDER_NAME)
        os.makedirs(folder)
        paths = [reserve_backup_path(folder, utc("2026-03-01 12:00")) for _ in range(3)]
        self.assertEqual([os.path.basename(path) for path in paths],
                         ["poster-20260301-120000.sqlite3", "poster-20260301-120000-2.sqlite3",
                          "poster-20260301-120000-3.sqlite3"])
        self.assertEqual(backup_files(self.folder),
                         [(utc("2026-03-01 12:00"), path) for path in reversed(paths)])


if __name__ == "__main__":
    unittest.main()
