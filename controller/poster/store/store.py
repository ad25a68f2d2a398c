"""The Store: every read and change of the data file."""

import collections
import contextlib
import itertools
import os
import sqlite3
import uuid

from poster.words import counted, them
from poster.paths import DATABASE_NAME
from poster.clock import LOCAL_FORMAT, utc_now, utc_text
from poster.checks import (
    check_campaign, check_text, comparable, FACEBOOK_POST_LIMIT, identity_name)
from poster.targets import check_target_name
from poster.media_formats import check_media_list, MediaItem, stored_name
from poster.store.errors import (
    BUSY, ChangedMeanwhile, DamagedDatabase, DatabaseTooNew, DataBusy, FILE_BEING_WRITTEN,
    in_plain_words, is_busy, REPLACED_WHILE_SAVING, StoreError)
from poster.store.schema import SCHEMA_VERSION, upgrade
from poster.store.connection import (
    BUSY_SECONDS, CANNOT_OPEN_CODE, DAMAGE_CODES, FILE_MOVED_CODE, file_identity, READ_ONLY_CODE,
    read_only_sentence, set_aside, TEXT_FACTORY)
from poster.store.foreign_journal import move_foreign_journal, move_foreign_log
from poster.store.revisions import revised
from poster.store.copy_reading import readable_copy
from poster.store.merge import MergePlan
from poster.store.replaced_file import carry_live_runs, keep_state_before
from poster.store.backups import (
    BEFORE_IMPORT, BEFORE_RESTORE, backups_folder, read_backup, REGULAR)
from poster.store.backup_keeper import BackupKeeper
from poster.store.replace import replace_rows
from poster.store.old_file import COUNT_EVERY, OldFileStore
from poster.store.data_folder import (
    DataFolderError, make_data_folder, why_no_file_can_be_made)
from poster.store.campaign_order import CampaignOrder, campaign_keys, fill_campaign_keys
from poster.store.media import keep_media_file, media_folder, MEDIA_QUERY
from poster.store.media_check import stored_problem
from poster.store.media_sweep import media_names, sweep_media
from poster.store.runs import RunStore
from poster.store.target_lists import names_from_text, names_text, TargetListStore


def found_empty(path):
    """Emptied outside the program, the file would open as a new, empty database."""
    return os.path.isfile(path) and os.path.getsize(path) == 0


def campaign_record(row, media, list_ids):
    targets = row["targets"].split("\n") if row["targets"] else []
    names = names_from_text(row["target_names"])
    return {"id": row["id"], "title": row["title"], "message": row["message"],
            "targets": targets, "identity_id": row["identity_id"], "media": media,
            "version": row["version"],
            "target_names": {url: names[url] for url in targets if url in names},
            "list_ids": list_ids, "first_comment": row["first_comment"]}


def optional_text(label, text):
    """A text the user may leave empty: blank is none, else checked as check_text does."""
    if not (text or "").strip():
        return ""
    check_text(label, text, most=FACEBOOK_POST_LIMIT)  # a comment is no longer than a post
    return text


def checked_names(targets, target_names):
    """The names of the targets among target_names, each checked."""
    names = {url: target_names[url].strip() for url in targets
             if (target_names.get(url) or "").strip()}
    for url, name in names.items():
        check_target_name(url, name)
    return names


def checked_limits(limits):
    """(posts a day, minutes between two posts), each a whole number, 0 for none."""
    if not all(isinstance(limit, int) and limit >= 0 for limit in limits):
        raise ValueError("A limit is a whole number, 0 or more.")
    return limits


@in_plain_words
class Store(RunStore, TargetListStore, OldFileStore):
    """The database: every change is one transaction and carries the version
    of the row it edits, so two windows never write over each other."""

    def __init__(self, path, clock=utc_now, checked=True, second=False, wait=None):
        self.path, self.clock = path, clock  # clock: the time backups and imports are taken
        # How long a read or a change waits for another connection's transaction.
        self.wait = BUSY_SECONDS if wait is None else wait
        self.folder = os.path.dirname(os.path.abspath(path))
        self.backups = BackupKeeper(self.folder)
        self.found_empty = found_empty(path)
        self.read_only = None  # else the sentence that says why nothing can be saved
        self.foreign_journal = None  # where the last journal or log not the file's own went
        self.opened = 0  # how often the file was opened: more than once when it was replaced
        self.kept_before_replaced = None  # the copy of the data as it was then, if one is kept
        self.run_ids = {}  # a running run's id as its window knows it: its id in the file now
        self.db = self.file_id = None
        self.order = CampaignOrder(self)
        # Called with (pages left, pages) as a backup or a restore copies; what
        # it raises stops the copy.
        self.copy_progress = None
        # Asked while a file from elsewhere is read (a copy, a backup to restore):
        # true ends the reading, as Cancel does.
        self.stop = None
        self._connect(checked and not second, second)

    def _connect(self, checked=True, second=False):
        """Open the file at the path, checked and brought up to date, as the
        store's connection; the one before stays when it cannot be opened.
        Not checked: the program checks the whole file on a thread meanwhile.
        second: a connection for work on another thread of a program that has
        the file open already, and dealt with a journal beside it then."""
        self._move_foreign_log()
        moved = not second and move_foreign_journal(self.path, backups_folder(self.folder))
        self.foreign_journal = moved or self.foreign_journal
        # isolation_level None: transactions are begun explicitly, see _change.
        db = sqlite3.connect(self.path, timeout=self.wait, isolation_level=None)
        db.row_factory = sqlite3.Row
        # Text damaged outside the program must not stop it from starting.
        db.text_factory = TEXT_FACTORY
        db.create_function("comparable", 1, comparable, deterministic=True)
        db.create_function("revised", 1, revised)
        before = (self.db, self.file_id, self.read_only)
        self.db, self.file_id = db, file_identity(self.path)
        try:
            # A rollback journal keeps the data one file at rest, even in a synced folder.
            db.execute("PRAGMA journal_mode = DELETE")
            db.execute("PRAGMA foreign_keys = ON")
            found = db.execute("PRAGMA quick_check").fetchone()[0] if checked else "ok"
            if found != "ok":
                raise DamagedDatabase(f"the integrity check found: {found}")
            self.read_only = self._why_read_only()
            with contextlib.nullcontext() if self.read_only else self._change():
                self._check_schema()
        except BaseException:
            db.close()
            self.db, self.file_id, self.read_only = before
            raise
        self.opened += 1

    def _move_foreign_log(self):
        """A write-ahead log a sync program brings beside the data is read by
        SQLite at the next read, even by a connection open for hours: it is
        moved aside before each change and each look for changes."""
        try:
            moved = move_foreign_log(self.path, backups_folder(self.folder))
        except OSError as error:
            raise StoreError(
                f"Another program left the file {self.path}-wal beside the data and keeps it "
                f"open, so the data cannot be read safely ({error.strerror or error}). Close "
                "that program, then try again.") from None
        self.foreign_journal = moved or self.foreign_journal

    def _follow_replaced_file(self, replaced=False):
        """When another program replaced the data file or moved it away (a sync
        program, an earlier version put back from the cloud), SQLite keeps
        reading the file that is gone and refuses every change: open the file
        that is at the path now instead. replaced: SQLite found it so, where
        the file system has no file numbers to tell by."""
        self._move_foreign_log()
        if not replaced and (self.file_id is None or file_identity(self.path) == self.file_id):
            return  # the same file, or no file numbers to tell by
        if not os.path.exists(self.path):
            raise StoreError(f"The data file {self.path} was moved or deleted by another "
                             "program, so nothing can be saved. Put it back where it was.")
        if not os.path.getsize(self.path):
            raise StoreError(FILE_BEING_WRITTEN)
        before = self.db
        try:
            self._connect()
        except (DamagedDatabase, DatabaseTooNew, ValueError, sqlite3.Error) as error:
            if is_busy(error):  # opened once another program has saved its change to it
                raise DataBusy(BUSY) from error
            raise StoreError(f"The data file was replaced by another program with one that "
                             f"cannot be used ({error}). Close the program and start it "
                             "again.") from None
        try:
            self._keep_what_was_replaced(before)
        finally:
            before.close()

    def _keep_what_was_replaced(self, before):
        """What this program did in the file that was replaced is not lost: a
        run being posted goes on in the new file, and the data as it was is kept
        as a copy to merge, unless the new file holds all of it."""
        with contextlib.suppress(ValueError), self._change() as db:  # ValueError: read-only
            moved = carry_live_runs(before, db)
            self.run_ids = {known: moved.get(now, now) for known, now in self.run_ids.items()}
            self.run_ids.update((old, new) for old, new in moved.items() if old != new)
        kept = keep_state_before(before, self.folder)
        with contextlib.suppress(StoreError, OSError):  # then it is kept, to be sure
            if kept and self.compare_copy(kept).nothing():
                os.remove(kept)  # ours, and nothing in it is missing
                kept = None
        self.kept_before_replaced = kept

    def _why_read_only(self):
        """None when changes can be saved, else the user's sentence why not. A
        write rolled back at once meets whatever the first real change would."""
        try:
            self.db.execute("BEGIN IMMEDIATE")
            version = self.db.execute("PRAGMA user_version").fetchone()[0]
            self.db.execute(f"PRAGMA user_version = {int(version)}")
        except sqlite3.OperationalError as error:
            if error.sqlite_errorcode & 0xFF not in (READ_ONLY_CODE, CANNOT_OPEN_CODE):
                raise
            return read_only_sentence(self.path, error.sqlite_errorcode)
        finally:
            if self.db.in_transaction:
                self.db.execute("ROLLBACK")
        return None

    def _check_schema(self):
        version = self.db.execute("PRAGMA user_version").fetchone()[0]
        if version > SCHEMA_VERSION:
            raise DatabaseTooNew("The data file was written by a newer version "
                                 "of this program; install that version again.")
        if version < SCHEMA_VERSION and self.read_only:  # tables to make, and none can be
            raise ValueError(self.read_only)
        upgrade(self.db)

    @classmethod
    def open(cls, folder, clock=utc_now, checked=True, wait=None, second=False):
        """Open the database in folder; return (store, set_aside_path, reason).
        A damaged file is renamed and a new one started. Data found damaged or
        emptied holds the last good backup from before it. DataBusy while
        another connection writes it; opened again then, second: the journal
        beside it is that connection's own, dealt with by the first try."""
        make_data_folder(folder)
        path = os.path.join(folder, DATABASE_NAME)
        backups = BackupKeeper(folder)
        # Noted first: once opened, the file has tables and looks like any other.
        if found_empty(path):
            backups.note_lost(clock(), "emptied")
        try:
            return cls(path, clock, checked, second, wait), None, None
        except DamagedDatabase as error:
            reason = str(error)
        except sqlite3.DatabaseError as error:
            problem = (error.sqlite_errorcode & 0xFF == CANNOT_OPEN_CODE
                       and why_no_file_can_be_made(folder))
            if problem:
                raise DataFolderError(problem) from error
            if error.sqlite_errorcode not in DAMAGE_CODES:
                raise  # locked or unreadable, not damaged: leave it as it is
            reason = str(error)
        backups.note_lost(clock(), "damaged")
        with backups.alone():
            # Another window that found the damage too may have set it aside meanwhile.
            with contextlib.suppress(DamagedDatabase, sqlite3.DatabaseError):
                return cls(path, clock), None, None
            kept = set_aside(path, clock())
            return cls(path, clock), kept, reason

    @classmethod
    def on_thread(cls, path, wait=None):
        """A connection of its own to the data at path, for work on another
        thread of a program that has the file open already."""
        return cls(path, second=True, wait=wait)

    def close(self):
        self.db.close()

    def set_aside_damaged(self):
        """The check after opening found the file damaged: as open() does, hold
        the last good backup, move the file aside and go on with a new, empty
        one; return where it went."""
        self.backups.note_lost(self.clock(), "damaged")
        self.db.close()
        try:
            with self.backups.alone():
                kept = set_aside(self.path, self.clock())
        finally:
            self._connect()
        return kept

    @contextlib.contextmanager
    def _change(self, wait=None):
        """One transaction, which waits up to `wait` seconds (None: the store's
        own wait) for another connection's. BEGIN IMMEDIATE takes the write lock before the first
        read, so what a change checks is still true when it writes."""
        if self.read_only:
            raise ValueError(self.read_only)
        self._follow_replaced_file()
        try:
            with self._waiting(wait), self.db:
                self.db.execute("BEGIN IMMEDIATE")
                yield self.db
                fill_campaign_keys(self.db)  # of titles changed in it, by whatever wrote them
        except sqlite3.OperationalError as error:
            if getattr(error, "sqlite_errorcode", None) != FILE_MOVED_CODE:
                raise
            self._follow_replaced_file(replaced=True)
            raise StoreError(REPLACED_WHILE_SAVING) from None

    @contextlib.contextmanager
    def _waiting(self, seconds):
        """Meanwhile, wait at most seconds for another connection's transaction."""
        if seconds is None or seconds == self.wait:
            yield
            return
        self._wait_when_busy(seconds)
        try:
            yield
        finally:
            self._wait_when_busy(self.wait)

    def _wait_when_busy(self, seconds):
        self.db.execute(f"PRAGMA busy_timeout = {round(seconds * 1000)}")

    def data_version(self, wait=None):
        """Changes whenever another connection commits: the cue to refresh.
        While another connection writes a large change, it cannot be read;
        DataBusy after wait seconds."""
        self._follow_replaced_file()
        with self._waiting(wait):
            return self.db.execute("PRAGMA data_version").fetchone()[0]

    # Backups

    def back_up(self, now, reason=REGULAR):
        """Take a backup unless the data holds nothing, then remove those no
        longer kept and the pictures only they needed; return its path or None."""
        self._follow_replaced_file()  # else the copy is of the file that is gone
        path = self.backups.take(self.db, now, reason, self.copy_progress)
        with contextlib.suppress(StoreError):  # the backup is made; the sweep comes again
            self.sweep_media()
        return path

    def back_up_if_due(self, now):
        """Take a backup when the last one is over a day old; return its path or None.
        Data that cannot be changed needs none."""
        return None if self.read_only else self.backups.take_if_due(self.db, now,
                                                                     self.copy_progress)

    def _back_up_before(self, reason):
        """A backup before a change of many rows. One that fails is remembered and
        shown as backups failing; the change goes ahead, since it only adds."""
        with contextlib.suppress(ValueError):
            self.back_up(self.clock(), reason)

    def data_lost(self):
        """Lost (since, how) while data found emptied or damaged still holds nothing."""
        return self.backups.lost(self.db)

    def restore(self, backup, now=None):
        """Put a backup's data (a Backup or its path) in place of the data, after
        backing up the data as it is so that the restore can be undone; return
        the path of that backup (None when the data held nothing). Windows with
        the file open see data_version change and read the restored data."""
        path = getattr(backup, "path", backup)
        if self.read_only:
            raise ValueError(self.read_only)
        if read_backup(path, self.stop) is None:
            raise ValueError(f"The backup {path} cannot be read or is damaged; "
                             "choose another one.")
        with self.backups.restoring(path, self.stop) as copy:
            self.db.execute("ATTACH DATABASE ? AS restored", (copy,))
            try:
                with self._change() as db:
                    # No other window can change the data until the rows are replaced,
                    # so the backup of it keeps every change made before the restore.
                    with contextlib.closing(sqlite3.connect(self.path)) as committed:
                        try:
                            undo = self.backups.take_within(committed, now or self.clock(),
                                                            BEFORE_RESTORE)
                        except ValueError as error:
                            raise ValueError("Nothing was restored, since the data as it is "
                                             f"could not be backed up first. {error}") from None
                    replace_rows(db, "restored")
            finally:
                self.db.execute("DETACH DATABASE restored")
        self.backups.forget_lost()
        return undo

    # Copies of the data that another computer's sync program made

    @contextlib.contextmanager
    def _copy_attached(self, path):
        """The copy at path, read into a temporary file at this version,
        attached as "there"; its Reading.skipped is yielded."""
        self._follow_replaced_file()
        with readable_copy(path, self.folder, self.stop) as reading:
            self.db.execute("ATTACH DATABASE ? AS there", (reading.path,))
            try:
                yield reading.skipped
            finally:
                self.db.execute("DETACH DATABASE there")

    def compare_copy(self, path):
        """What the copy at path holds that the data does not, as merge.Holds."""
        with self._copy_attached(path) as skipped:
            return MergePlan(self.db).holds(skipped)

    def merge_copy(self, path, label):
        """Merge the copy at path into the data in one transaction, losing
        nothing of either (see store/merge.py); label ("from LAPTOP") names
        what is kept twice. Return what was merged, as merge.Holds."""
        with self._copy_attached(path) as skipped, self._change() as db:
            plan = MergePlan(db)
            holds = plan.holds(skipped)
            return holds._replace(twins=plan.apply(label))

    def change_counts(self):
        """{list: counter}; a counter moves whenever its tables change."""
        return dict(self.db.execute("SELECT name, counter FROM change_counts").fetchall())

    # Identities

    def identities(self):
        return self.db.execute(
            "SELECT * FROM identities ORDER BY name COLLATE NOCASE, id").fetchall()

    def identity(self, identity_id):
        return self.db.execute("SELECT * FROM identities WHERE id = ?", (identity_id,)).fetchone()

    def _check_name_free(self, name, identity_id):
        same = self.db.execute(
            "SELECT name FROM identities WHERE comparable(name) = ? AND id IS NOT ?",
            (comparable(name), identity_id)).fetchone()
        if same:
            raise ValueError(f"There is an identity called \u201c{same['name']}\u201d already.")

    def add_identity(self, name, limits=None):
        """limits: (posts a day, minutes between two posts); None: the defaults."""
        name = identity_name(name)
        limits = limits and checked_limits(limits)
        with self._change() as db:
            self._check_name_free(name, None)
            identity_id = db.execute("INSERT INTO identities (name, profile) VALUES (?, ?)",
                                     (name, uuid.uuid4().hex)).lastrowid
            if limits:
                db.execute("UPDATE identities SET posts_per_day = ?, minutes_between = ? "
                           "WHERE id = ?", (*limits, identity_id))
            return identity_id

    def rename_identity(self, identity_id, version, name, limits=None):
        """A new name and, unless None, new limits as add_identity takes them."""
        name = identity_name(name)
        limits = checked_limits(limits) if limits else (None, None)
        with self._change() as db:
            self._check_name_free(name, identity_id)
            cursor = db.execute(
                "UPDATE identities SET name = ?, posts_per_day = coalesce(?, posts_per_day), "
                "minutes_between = coalesce(?, minutes_between), version = version + 1, "
                "revisions = revised(revisions) WHERE id = ? AND version = ?",
                (name, *limits, identity_id, version))
            if cursor.rowcount != 1:
                raise ChangedMeanwhile(self.identity(identity_id))

    def campaigns_using_identity(self, identity_id):
        return self.db.execute("SELECT count(*) FROM campaigns WHERE identity_id = ?",
                               (identity_id,)).fetchone()[0]

    def delete_identity(self, identity_id, version):
        with self._change() as db:
            used = self.campaigns_using_identity(identity_id)
            if used:
                raise ValueError(f"{counted(used, 'campaign posts', 'campaigns post')} as this "
                                 f"identity; choose another identity for {them(used)} first.")
            cursor = db.execute("DELETE FROM identities WHERE id = ? AND version = ?",
                                (identity_id, version))
            if cursor.rowcount != 1:
                raise ChangedMeanwhile(self.identity(identity_id))

    # Campaigns

    def campaigns(self):
        return list(self.each_campaign())

    def each_campaign(self):
        """Every campaign, as campaign() gives it, read as they are asked for:
        an export of a hundred thousand holds a few hundred at a time."""
        lists = self._lists_of_campaigns()
        cursor = self.db.execute("SELECT * FROM campaigns ORDER BY title COLLATE NOCASE, id")
        while rows := cursor.fetchmany(COUNT_EVERY):
            media = collections.defaultdict(list)
            for row in self.db.execute(
                    "SELECT campaign_id, sha256, format, name, size FROM campaign_media "
                    f"WHERE campaign_id IN ({', '.join('?' * len(rows))}) "
                    "ORDER BY campaign_id, position", [row["id"] for row in rows]):
                media[row[0]].append(MediaItem(*row[1:]))
            yield from (campaign_record(row, media[row["id"]], lists[row["id"]]) for row in rows)

    def campaign_titles(self):
        """(id, title) of every campaign in list order (natural_order, so that
        "Sale 2" comes before "Sale 10"), without the messages and targets. A
        list in the window reads a page at a time through self.order instead."""
        return self.order.everything()

    def campaign(self, campaign_id):
        row = self.db.execute("SELECT * FROM campaigns WHERE id = ?", (campaign_id,)).fetchone()
        return row and campaign_record(
            row, [MediaItem(*media) for media in self.db.execute(
                MEDIA_QUERY + " WHERE campaign_id = ? ORDER BY position", (campaign_id,))],
            self._lists_of_campaigns(campaign_id)[campaign_id])

    def add_campaign(self, title, message, targets, identity_id, media=(), target_names=None,
                     list_ids=(), first_comment=""):
        """A new campaign; it posts to its targets, a name for some of them in
        target_names ({address: name}), and to those of the lists of list_ids."""
        fields = dict(title=title, message=message, targets=targets, identity_id=identity_id,
                      media=media, target_names=target_names, list_ids=list_ids,
                      first_comment=first_comment)
        with self._change() as db:
            return self._insert_campaign(db, fields)

    def _insert_campaign(self, db, fields):
        """A campaign from dicts of add_campaign's fields, checked."""
        check_campaign(fields["title"], fields["message"], fields["targets"],
                       fields.get("list_ids", ()))
        check_media_list(fields.get("media", ()))
        campaign_id = db.execute(
            "INSERT INTO campaigns (title, message, targets, identity_id, target_names, "
            "first_comment, sort_key, search_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            (fields["title"], fields["message"], "\n".join(fields["targets"]),
             fields["identity_id"],
             names_text(checked_names(fields["targets"], fields.get("target_names") or {})),
             optional_text("first comment", fields.get("first_comment")),
             *campaign_keys(fields["title"]))).lastrowid
        self._write_media(db, campaign_id, fields.get("media", ()))
        self._link_lists(db, campaign_id, fields.get("list_ids", ()))
        return campaign_id

    def update_campaign(self, campaign_id, version, title, message, targets, identity_id,
                        media=None, target_names=None, list_ids=None, first_comment=None):
        """Write a campaign over the version named, fields as add_campaign takes
        them; those left None (pictures and videos, names, lists, first
        comment) stay as they are. Any change counts as a new version."""
        check_media_list(media or ())
        with self._change() as db:
            if list_ids is None:
                list_ids = self._lists_of_campaigns(campaign_id)[campaign_id]
            check_campaign(title, message, targets, list_ids)
            cursor = db.execute(
                "UPDATE campaigns SET title = ?, message = ?, targets = ?, identity_id = ?, "
                "target_names = coalesce(?, target_names), "
                "first_comment = coalesce(?, first_comment), "
                "version = version + 1, revisions = revised(revisions) "
                "WHERE id = ? AND version = ?",
                (title, message, "\n".join(targets), identity_id,
                 None if target_names is None else names_text(checked_names(targets,
                                                                            target_names)),
                 None if first_comment is None else optional_text("first comment",
                                                                  first_comment),
                 campaign_id, version))
            if cursor.rowcount != 1:
                raise ChangedMeanwhile(self.campaign(campaign_id))
            if media is not None:
                db.execute("DELETE FROM campaign_media WHERE campaign_id = ?", (campaign_id,))
                self._write_media(db, campaign_id, media)
            self._link_lists(db, campaign_id, list_ids)

    @staticmethod
    def _write_media(db, campaign_id, media):
        db.executemany("INSERT INTO campaign_media (campaign_id, position, sha256, format, "
                       "name, size) VALUES (?, ?, ?, ?, ?, ?)",
                       [(campaign_id, position, *item) for position, item in enumerate(media)])

    # Pictures and videos: the program's own copies, see store/media.py.

    def keep_media(self, path, progress=None):
        """Copy a file the user chose into the media folder (once by content,
        repairing a damaged copy); return its MediaItem, for a campaign to
        refer to. progress(bytes so far, size), for a Job's count."""
        if self.read_only:
            raise ValueError(self.read_only)
        return keep_media_file(self.folder, path, progress)

    def media_path(self, item):
        return os.path.join(media_folder(self.folder), stored_name(item))

    def media_problem(self, item):
        """None when the program's copy of item is whole, else "missing" or "damaged"."""
        return stored_problem(media_folder(self.folder), item)

    def sweep_media(self):
        """Delete the stored pictures and videos that neither the data nor a
        kept backup refers to; return their names."""
        if self.read_only:
            return []
        return sweep_media(self.folder, media_names(self.db))

    def delete_campaign(self, campaign_id, version):
        with self._change() as db:
            cursor = db.execute("DELETE FROM campaigns WHERE id = ? AND version = ?",
                                (campaign_id, version))
            if cursor.rowcount != 1:
                raise ChangedMeanwhile(self.campaign(campaign_id))

    # Schedules: the times come from the schedule rules further down.

    def schedules(self):
        return self.db.execute(
            "SELECT schedules.*, campaigns.title, campaigns.identity_id FROM schedules "
            "JOIN campaigns ON campaigns.id = schedules.campaign_id "
            "ORDER BY schedules.next_due_utc IS NULL, schedules.next_due_utc, schedules.id"
        ).fetchall()

    def add_schedule(self, campaign_id, repeat, start_local, next_due_utc):
        with self._change() as db:
            return db.execute(
                "INSERT INTO schedules (campaign_id, repeat, start_local, next_due_utc) "
                "VALUES (?, ?, ?, ?)",
                (campaign_id, repeat, start_local.strftime(LOCAL_FORMAT), utc_text(next_due_utc))
            ).lastrowid

    def set_next_due(self, schedule_id, version, next_due_utc):
        if not self.set_next_dues([(schedule_id, version, next_due_utc)]):
            raise ChangedMeanwhile(None)

    def set_next_dues(self, changes):
        """Schedules' next times, (id, version, instant or None), in one
        transaction; return the ids written. One another window changed
        meanwhile stays as it is."""
        written = set()
        with self._change() as db:
            for schedule_id, version, next_due_utc in changes:
                if db.execute("UPDATE schedules SET next_due_utc = ?, version = version + 1 "
                              "WHERE id = ? AND version = ?",
                              (next_due_utc and utc_text(next_due_utc), schedule_id,
                               version)).rowcount == 1:
                    written.add(schedule_id)
        return written

    def delete_schedule(self, schedule_id, version):
        with self._change() as db:
            cursor = db.execute("DELETE FROM schedules WHERE id = ? AND version = ?",
                                (schedule_id, version))
            if cursor.rowcount != 1:
                raise ChangedMeanwhile(None)

    def add_campaigns(self, campaigns, count=None):
        """Save campaigns, dicts of add_campaign's fields (any iterable, read as
        they are saved), all in one transaction or none, after a backup: a title
        that another window saved meanwhile refuses them all. count(how many so
        far) is called as they are saved; what it raises undoes them. Returns
        how many."""
        campaigns = iter(campaigns)
        first = next(campaigns, None)
        if first is None:
            return 0
        self._back_up_before(BEFORE_IMPORT)
        campaigns = itertools.chain([first], campaigns)
        with self._change() as db:
            saved, campaigns = 0, iter(campaigns)
            for campaign in campaigns:  # the file has no title twice: see its review
                if self.order.title_taken(campaign["title"]):
                    taken = [campaign["title"]] + [later["title"] for later in campaigns
                                                   if self.order.title_taken(later["title"])]
                    raise ValueError(f"Meanwhile {counted(len(taken), 'campaign', 'campaigns')} "
                                     "with a title of this file were saved, the first "
                                     f"\u201c{taken[0]}\u201d. Nothing was imported; import the "
                                     "file again to see which.")
                self._insert_campaign(db, campaign)
                saved += 1
                if count and saved % COUNT_EVERY == 0:
                    count(saved)
        return saved
