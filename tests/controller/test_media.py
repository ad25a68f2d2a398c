"""Campaigns' pictures and videos in the store: the program's own copies, kept
once by content beside the data, referred to by the data and its backups, and
deleted only when nothing refers to them any more."""

import datetime
import errno
import os
import sqlite3
import time
import unittest
from unittest import mock

import media_samples
from poster.paths import BACKUP_FOLDER_NAME
from poster.rules.planner import Planner
from poster.store import media as media_module
from poster.store.media import LOCK_NAME
from poster.store.media_check import RECORDS_NAME
from poster.store.errors import ChangedMeanwhile
from poster.store.schema import MIGRATIONS, SCHEMA, SCHEMA_VERSION
from poster.store.store import Store
from test_store import SPRING, StoreTestCase


UTC = datetime.timezone.utc
T0 = datetime.datetime(2026, 3, 2, 12, 0, tzinfo=UTC)


class MediaTestCase(StoreTestCase):
    def setUp(self):
        super().setUp()
        self.originals = os.path.join(os.path.dirname(self.folder), "originals")
        self.media = os.path.join(self.folder, "media")

    def keep(self, store, name, content=None):
        return store.keep_media(media_samples.write_sample(self.originals, name, content))

    def stored(self):
        """The files of the media folder but its lock and its notes of videos known whole."""
        return sorted(set(os.listdir(self.media)) - {LOCK_NAME, RECORDS_NAME})

    def age(self, *items, store):
        """As if the files had been kept two days ago."""
        for item in items:
            moment = time.time() - 2 * 24 * 3600
            os.utime(store.media_path(item), (moment, moment))


class KeepTest(MediaTestCase):
    def test_a_file_is_kept_once_by_content_and_outlives_its_original(self):
        store = self.open_store()
        first = self.keep(store, "beach.png")
        again = self.keep(store, "beach copy.jpg", media_samples.SAMPLES["beach.png"])
        self.assertEqual((first.sha256, first.format, first.name), (again.sha256, "png",
                                                                    "beach.png"))
        self.assertEqual(again.name, "beach copy.jpg")  # shown as the user named it
        self.assertEqual(self.stored(), [f"{first.sha256}.png"])
        os.remove(os.path.join(self.originals, "beach.png"))
        campaign = store.campaign(store.add_campaign(**dict(SPRING, media=[first, again])))
        self.assertEqual(campaign["media"], [first, again])
        with open(store.media_path(first), "rb") as stream:
            self.assertEqual(stream.read(), media_samples.SAMPLES["beach.png"])

    def test_a_copy_cut_off_or_refused_leaves_no_file(self):
        store = self.open_store()
        full = OSError(errno.ENOSPC, "No space left on device")
        with mock.patch.object(media_module.os, "replace", side_effect=full):
            with self.assertRaisesRegex(ValueError, "could not be copied into .*No space left"):
                self.keep(store, "clip.mp4")
        with self.assertRaisesRegex(ValueError, "is not a picture or video"):
            self.keep(store, "clip.mp4", b"Just some words, nothing to watch.")
        self.assertEqual(self.stored(), [])

    def test_a_change_of_pictures_is_a_change_of_the_campaign(self):
        store, other = self.open_store(), self.open_store()
        beach, clip = self.keep(store, "beach.png"), self.keep(store, "clip.mp4")
        mine = store.campaign(store.add_campaign(**dict(SPRING, media=[beach])))
        counts = store.change_counts()
        fields = {key: mine[key] for key in ("title", "message", "targets", "identity_id")}
        theirs = Planner(other).save_campaign(mine, dict(fields, media=[clip, beach]))
        self.assertEqual(theirs["version"], mine["version"] + 1)
        self.assertEqual(store.change_counts()["campaign_titles"], counts["campaign_titles"])
        with self.assertRaises(ChangedMeanwhile) as clash:
            Planner(store).save_campaign(mine, dict(fields, media=[]))
        self.assertEqual((clash.exception.changed, clash.exception.newer["media"]),
                         (["media"], [clip, beach]))
        # Saved without naming its pictures, a campaign keeps them.
        store.update_campaign(theirs["id"], theirs["version"], **dict(fields, title="Renamed"))
        self.assertEqual(store.campaign(mine["id"])["media"], [clip, beach])
        with self.assertRaisesRegex(ValueError, "up to 10 pictures and videos"):
            store.add_campaign(**dict(SPRING, title="Many", media=[beach] * 11))


class SweepTest(MediaTestCase):
    def test_a_file_goes_only_when_neither_the_data_nor_a_kept_backup_refers_to_it(self):
        store = self.open_store()
        beach, clip = self.keep(store, "beach.png"), self.keep(store, "clip.mp4")
        campaign = store.campaign(store.add_campaign(**dict(SPRING, media=[beach, clip])))
        first = store.back_up(T0)
        fields = {key: campaign[key] for key in ("title", "message", "targets", "identity_id")}
        Planner(store).save_campaign(campaign, dict(fields, media=[clip]))  # sweeps
        unsaved = self.keep(store, "photo.jpg")  # in a form, not saved yet
        self.age(beach, clip, store=store)
        self.assertEqual(store.sweep_media(), [])  # the backup has the beach; the clip is used
        self.age(unsaved, store=store)
        self.assertEqual(store.sweep_media(), [f"{unsaved.sha256}.jpg"])
        # A backup a week until the first one is rotated out, and the beach with it;
        # the backups never copied a picture.
        week = 0
        while os.path.exists(first):
            week += 1
            self.assertLess(week, 200, "the first backup is never rotated out")
            self.assertEqual(self.stored(), sorted([f"{beach.sha256}.png", f"{clip.sha256}.mp4"]))
            store.back_up(T0 + datetime.timedelta(weeks=week))
        self.assertEqual(self.stored(), [f"{clip.sha256}.mp4"])

    def test_a_restore_brings_a_campaign_back_with_its_pictures(self):
        store = self.open_store()
        beach = self.keep(store, "beach.png")
        campaign = store.campaign(store.add_campaign(**dict(SPRING, media=[beach])))
        backup = store.back_up(T0)
        os.remove(os.path.join(self.originals, "beach.png"))
        Planner(store).delete_campaign(campaign)
        self.age(beach, store=store)
        self.assertEqual(store.sweep_media(), [])
        store.restore(backup)
        [restored] = store.campaigns()
        self.assertEqual(restored["media"], [beach])
        with open(store.media_path(beach), "rb") as stream:
            self.assertEqual(stream.read(), media_samples.SAMPLES["beach.png"])

    def test_nothing_goes_while_a_backup_cannot_be_read_or_is_being_written(self):
        store = self.open_store()
        beach = self.keep(store, "beach.png")
        self.age(beach, store=store)
        backups = os.path.join(self.folder, BACKUP_FOLDER_NAME)
        damaged = media_samples.write_sample(backups, "poster-20260301-120000.sqlite3",
                                             b"not a database " * 100)
        partial = media_samples.write_sample(backups, ".tmp1234.partial", b"")
        for why, undo in (("a backup cannot be read", lambda: os.remove(damaged)),
                          ("another window writes a backup", lambda: os.remove(partial))):
            with self.subTest(why):
                self.assertEqual(store.sweep_media(), [])
                self.assertEqual(self.stored(), [f"{beach.sha256}.png"])
                undo()
        self.assertEqual(store.sweep_media(), [f"{beach.sha256}.png"])


class SchemaTest(MediaTestCase):
    def test_a_file_of_the_version_before_steps_up_and_counts_pictures_as_campaign_changes(self):
        os.makedirs(self.folder)
        with sqlite3.connect(self.path) as raw:
            for statement in SCHEMA:
                raw.execute(statement)
            media_step = next(step for step, statements in MIGRATIONS.items()
                              if any("campaign_media" in statement for statement in statements))
            for step in range(1, media_step):
                for statement in MIGRATIONS[step]:
                    raw.execute(statement)
            raw.execute("INSERT INTO campaigns (title, message, targets) "
                        "VALUES ('Old', 'Text', 'https://a.example/')")
        raw.close()
        store = Store(self.path)
        self.addCleanup(store.close)
        self.assertEqual(store.db.execute("PRAGMA user_version").fetchone()[0], SCHEMA_VERSION)
        [old] = store.campaigns()
        self.assertEqual(old["media"], [])
        beach = self.keep(store, "beach.png")
        for change in ("INSERT INTO campaign_media VALUES (?, 0, ?, 'png', 'beach.png', 500)",
                       "UPDATE campaign_media SET name = 'sea.png' WHERE campaign_id = ? "
                       "AND sha256 = ?",
                       "DELETE FROM campaign_media WHERE campaign_id = ? AND sha256 = ?"):
            with self.subTest(change.split()[0]):
                before = store.change_counts()
                with store._change() as db:  # as another window's change, row by row
                    db.execute(change, (old["id"], beach.sha256))
                after = store.change_counts()
                self.assertEqual(after["campaigns"], before["campaigns"] + 1)
                self.assertEqual(after["campaign_titles"], before["campaign_titles"])


if __name__ == "__main__":
    unittest.main()
