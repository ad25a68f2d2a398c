"""The Store: every read and change of the data file."""

import contextlib
import os
import sqlite3
import uuid

from poster.paths import DATABASE_NAME, OLD_FILE_NAME
from poster.clock import LOCAL_FORMAT, utc_now, utc_text
from poster.checks import check_campaign, comparable, identity_name
from poster.store.errors import (
    ChangedMeanwhile, DamagedDatabase, DatabaseTooNew, in_plain_words)
from poster.store.schema import MIGRATIONS, SCHEMA, SCHEMA_VERSION
from poster.store.connection import (
    BUSY_SECONDS, CANNOT_OPEN_CODE, DAMAGE_CODES, READ_ONLY_CODE,
    read_only_sentence, set_aside, TEXT_FACTORY)
from poster.store.backups import BEFORE_IMPORT, BEFORE_RESTORE, read_backup, REGULAR
from poster.store.backup_keeper import BackupKeeper
from poster.store.old_file import ImportResult, read_campaigns_file
from poster.store.history import history_query, run_conditions
from poster.store.replace import replace_rows


def found_empty(path):
    """Emptied outside the program, the file would open as a new, empty database."""
    return os.path.isfile(path) and os.path.getsize(path) == 0


def campaign_record(row):
    return {"id": row["id"], "title": row["title"], "message": row["message"],
            "targets": row["targets"].split("\n"), "identity_id": row["identity_id"],
            "version": row["version"]}


@in_plain_words
class Store:
    """The database: every change is one transaction and carries the version
    of the row it edits, so two windows never write over each other."""

    def __init__(self, path, clock=utc_now):
        self.path, self.clock = path, clock  # clock: the time backups and imports are taken
        self.folder = os.path.dirname(os.path.abspath(path))
        self.backups = BackupKeeper(self.folder)
        self.found_empty = found_empty(path)
        self.read_only = None  # else the sentence that says why nothing can be saved
        # isolation_level None: transactions are begun explicitly, see _change.
        self.db = sqlite3.connect(path, timeout=BUSY_SECONDS, isolation_level=None)
        self.db.row_factory = sqlite3.Row
        # Text damaged outside the program must not stop it from starting.
        self.db.text_factory = TEXT_FACTORY
        self._titles = None  # (counter, campaign titles) as last read
        self._choices = None  # (titles, deleted titles, report_campaigns) as last made
        self.db.create_function("comparable", 1, comparable, deterministic=True)
        try:
            # A rollback journal keeps the data one file at rest, even in a synced folder.
            self.db.execute("PRAGMA journal_mode = DELETE")
            self.db.execute("PRAGMA foreign_keys = ON")
            found = self.db.execute("PRAGMA quick_check").fetchone()[0]
            if found != "ok":
                raise DamagedDatabase(f"the integrity check found: {found}")
            self.read_only = self._why_read_only()
            with contextlib.nullcontext() if self.read_only else self._change():
                self._check_schema()
        except BaseException:
            self.db.close()
            raise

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
        if version == 0:
            for statement in SCHEMA:
                self.db.execute(statement)
        self._migrate()

    @classmethod
    def open(cls, folder, clock=utc_now):
        """Open the database in folder; return (store, set_aside_path, reason).
        A damaged file is renamed and a new one started. Data found damaged or
        emptied holds the last good backup from before it."""
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, DATABASE_NAME)
        backups = BackupKeeper(folder)
        # Noted first: once opened, the file has tables and looks like any other.
        if found_empty(path):
            backups.note_lost(clock(), "emptied")
        try:
            return cls(path, clock), None, None
        except DamagedDatabase as error:
            reason = str(error)
        except sqlite3.DatabaseError as error:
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

    def close(self):
        self.db.close()

    @contextlib.contextmanager
    def _change(self):
        """One transaction. BEGIN IMMEDIATE takes the write lock before the first
        read, so what a change checks is still true when it writes."""
        if self.read_only:
            raise ValueError(self.read_only)
        with self.db:
            self.db.execute("BEGIN IMMEDIATE")
            yield self.db

    def data_version(self):
        """Changes whenever another connection commits: the cue to refresh."""
        return self.db.execute("PRAGMA data_version").fetchone()[0]

    # Backups

    def back_up(self, now, reason=REGULAR):
        """Take a backup unless the data holds nothing, then remove those no
        longer kept; return its path or None."""
        return self.backups.take(self.db, now, reason)

    def back_up_if_due(self, now):
        """Take a backup when the last one is over a day old; return its path or None.
        Data that cannot be changed needs none."""
        return None if self.read_only else self.backups.take_if_due(self.db, now)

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
        if read_backup(path) is None:
            raise ValueError(f"The backup {path} cannot be read or is damaged; "
                             "choose another one.")
        with self.backups.restoring(path) as copy:
            Store(copy).close()  # brought up to date as any data file the program opens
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

    def add_identity(self, name):
        name = identity_name(name)
        with self._change() as db:
            self._check_name_free(name, None)
            return db.execute("INSERT INTO identities (name, profile) VALUES (?, ?)",
                              (name, uuid.uuid4().hex)).lastrowid

    def rename_identity(self, identity_id, version, name):
        name = identity_name(name)
        with self._change() as db:
            self._check_name_free(name, identity_id)
            cursor = db.execute("UPDATE identities SET name = ?, version = version + 1 "
                                "WHERE id = ? AND version = ?", (name, identity_id, version))
            if cursor.rowcount != 1:
                raise ChangedMeanwhile(self.identity(identity_id))

    def campaigns_using_identity(self, identity_id):
        return self.db.execute("SELECT count(*) FROM campaigns WHERE identity_id = ?",
                               (identity_id,)).fetchone()[0]

    def delete_identity(self, identity_id, version):
        with self._change() as db:
            used = self.campaigns_using_identity(identity_id)
            if used:
                raise ValueError(f"{used} campaign(s) post as this identity; "
                                 "choose another identity for them first.")
            cursor = db.execute("DELETE FROM identities WHERE id = ? AND version = ?",
                                (identity_id, version))
            if cursor.rowcount != 1:
                raise ChangedMeanwhile(self.identity(identity_id))

    # Campaigns

    def campaigns(self):
        return [campaign_record(row) for row in self.db.execute(
            "SELECT * FROM campaigns ORDER BY title COLLATE NOCASE, id")]

    def campaign_titles(self):
        """(id, title) of every campaign in list order: what a list shows, without
        the messages and targets of thousands of campaigns. Read anew only after
        titles changed, since several lists ask at once; each caller gets its own list."""
        counter = self.change_counts()["campaign_titles"]
        if self._titles is None or self._titles[0] != counter:
            cursor = self.db.cursor()
            cursor.row_factory = None  # plain tuples
            self._titles = (counter, cursor.execute(
                "SELECT id, title FROM campaigns ORDER BY title COLLATE NOCASE, id").fetchall())
        return list(self._titles[1])

    def campaign(self, campaign_id):
        row = self.db.execute("SELECT * FROM campaigns WHERE id = ?", (campaign_id,)).fetchone()
        return row and campaign_record(row)

    def add_campaign(self, title, message, targets, identity_id):
        check_campaign(title, message, targets)
        with self._change() as db:
            return db.execute(
                "INSERT INTO campaigns (title, message, targets, identity_id) VALUES (?, ?, ?, ?)",
                (title, message, "\n".join(targets), identity_id)).lastrowid

    def update_campaign(self, campaign_id, version, title, message, targets, identity_id):
        check_campaign(title, message, targets)
        with self._change() as db:
            cursor = db.execute(
                "UPDATE campaigns SET title = ?, message = ?, targets = ?, identity_id = ?, "
                "version = version + 1 WHERE id = ? AND version = ?",
                (title, message, "\n".join(targets), identity_id, campaign_id, version))
            if cursor.rowcount != 1:
                raise ChangedMeanwhile(self.campaign(campaign_id))

    def delete_campaign(self, campaign_id, version):
        with self._change() as db:
            cursor = db.execute("DELETE FROM campaigns WHERE id = ? AND version = ?",
                                (campaign_id, version))
            if cursor.rowcount != 1:
                raise ChangedMeanwhile(self.campaign(campaign_id))

    def import_campaigns_file(self, path, again=False):
        """Take the campaigns of the earlier version's file, which stays where it
        is: once, or again when asked. A campaign whose title is there already
        (compared as comparable() does) is left out, so importing again adds
        only the missing ones. Returns an ImportResult, or None when there is
        no file, or it was imported before and not asked again."""
        if not os.path.exists(path) or (not again and self.db.execute(
                "SELECT 1 FROM imports WHERE source = ?", (OLD_FILE_NAME,)).fetchone()):
            return None
        self._back_up_before(BEFORE_IMPORT)
        with self._change() as db:
            if not again and db.execute("SELECT 1 FROM imports WHERE source = ?",
                                        (OLD_FILE_NAME,)).fetchone():
                return None
            there = {row[0] for row in db.execute("SELECT comparable(title) FROM campaigns")}
            result = ImportResult([], [], [])
            for label, fields, repairs, problem in read_campaigns_file(path):
                if not problem and comparable(fields["title"]) in there:
                    problem = "A campaign with this title is there already."
                if problem:
                    result.skipped.append((label, problem))
                    continue
                db.execute("INSERT INTO campaigns (title, message, targets) VALUES (?, ?, ?)",
                           (fields["title"], fields["message"], "\n".join(fields["targets"])))
                result.imported.append(fields["title"])
                result.repaired.extend((label, repair) for repair in repairs)
            db.execute("INSERT OR REPLACE INTO imports (source, done_utc) VALUES (?, ?)",
                       (OLD_FILE_NAME, utc_text(self.clock())))
        return result

    # Schedules: the times come from the schedule rules further down.

    def schedules(self):
        return self.db.execute(
            "SELECT schedules.*, campaigns.title FROM schedules "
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
        with self._change() as db:
            cursor = db.execute(
                "UPDATE schedules SET next_due_utc = ?, version = version + 1 "
                "WHERE id = ? AND version = ?",
                (next_due_utc and utc_text(next_due_utc), schedule_id, version))
            if cursor.rowcount != 1:
                raise ChangedMeanwhile(None)

    def delete_schedule(self, schedule_id, version):
        with self._change() as db:
            cursor = db.execute("DELETE FROM schedules WHERE id = ? AND version = ?",
                                (schedule_id, version))
            if cursor.rowcount != 1:
                raise ChangedMeanwhile(None)

    # Posting runs and their history

    def start_run(self, campaign, identity_name, started, identity_id=None, owner=None):
        with self._change() as db:
            run_id = db.execute(
                "INSERT INTO runs (started_utc, campaign_id, campaign_title, identity_name, "
                "state, identity_id, message, owner) VALUES (?, ?, ?, ?, 'running', ?, ?, ?)",
                (utc_text(started), campaign["id"], campaign["title"], identity_name,
                 identity_id, campaign.get("message"), owner)).lastrowid
            db.executemany(
                "INSERT INTO run_targets (run_id, position, url, outcome) VALUES (?, ?, ?, ?)",
                [(run_id, position, url, "waiting")
                 for position, url in enumerate(campaign["targets"])])
        return run_id

    def set_outcome(self, run_id, position, outcome, detail=""):
        self.set_outcomes(run_id, [(position, outcome, detail)])

    def set_outcomes(self, run_id, marks):
        """Many marks, (position, outcome, detail), in one transaction: a run of
        hundreds of targets is marked at once, not one commit each."""
        with self._change() as db:
            self._write_outcomes(db, run_id, marks)

    @staticmethod
    def _write_outcomes(db, run_id, marks):
        db.executemany("UPDATE run_targets SET outcome = ?, detail = ? "
                       "WHERE run_id = ? AND position = ?",
                       [(outcome, detail, run_id, position) for position, outcome, detail in marks])

    def run(self, run_id):
        return self.db.execute("SELECT * FROM runs WHERE id = ?", (run_id,)).fetchone()

    def run_targets(self, run_id):
        return self.db.execute("SELECT * FROM run_targets WHERE run_id = ? ORDER BY position",
                               (run_id,)).fetchall()

    def reopen_run(self, run_id, owner):
        """Mark an ended or interrupted run as running again, shown by `owner`;
        False when another window runs it already."""
        with self._change() as db:
            return db.execute("UPDATE runs SET state = 'running', owner = ? "
                              "WHERE id = ? AND state IN ('ended', 'interrupted')",
                              (owner, run_id)).rowcount == 1

    def end_run(self, run_id, marks):
        with self._change() as db:
            self._write_outcomes(db, run_id, marks)
            db.execute("UPDATE runs SET state = 'ended' WHERE id = ? AND state = 'running'",
                       (run_id,))

    def run_not_started(self, run_id, reason):
        """A run whose Edge never opened is one line with the reason, not a
        failure per target. A run with marks from before keeps them: False."""
        with self._change() as db:
            if db.execute("SELECT 1 FROM run_targets WHERE run_id = ? AND outcome != 'waiting'",
                          (run_id,)).fetchone():
                return False
            db.execute("DELETE FROM run_targets WHERE run_id = ?", (run_id,))
            db.execute("UPDATE runs SET state = 'not_started', problem = ? WHERE id = ?",
                       (reason, run_id))
            return True

    def running_runs(self):
        return self.db.execute("SELECT id, owner FROM runs WHERE state = 'running'").fetchall()

    def interrupt_run(self, run_id):
        """The run's program ended without ending the run: what was not marked
        is Interrupted, and the run can be continued."""
        with self._change() as db:
            db.execute("UPDATE run_targets SET outcome = 'interrupted' "
                       "WHERE run_id = ? AND outcome IN ('waiting', 'opened')", (run_id,))
            db.execute("UPDATE runs SET state = 'interrupted' WHERE id = ? AND state = 'running'",
                       (run_id,))

    def _migrate(self):
        version = self.db.execute("PRAGMA user_version").fetchone()[0]
        for step in range(version, SCHEMA_VERSION):
            for statement in MIGRATIONS[step]:
                self.db.execute(statement)

    def history(self, campaign=None, since=None, until=None, after=None, runs=None):
        """Every target of the runs asked for, newest run first: see history_query."""
        return self.db.execute(*history_query(campaign, since, until, after, runs)).fetchall()

    def report_campaigns(self):
        """What the Reports filter offers, as (key, title): every campaign by its
        id, and each deleted campaign that has runs by its last title."""
        deleted = [row[0] for row in self.db.execute(
            "SELECT DISTINCT campaign_title FROM runs WHERE campaign_id IS NULL")]
        titles = self.campaign_titles()
        if self._choices is None or self._choices[:2] != (titles, deleted):
            found = [((campaign_id, None), title) for campaign_id, title in titles]
            found += [((None, title), title) for title in deleted]
            self._choices = (titles, deleted, sorted(
                found, key=lambda item: (item[1].casefold(), item[0][0] is None)))
        return list(self._choices[2])

    def weekly_outcomes(self, campaign=None, since=None, until=None):
        """Targets posted, skipped and failed per UTC quarter hour of their run's
        start, as (quarter, outcome, count), filtered as history() is. Grouped
        here, so a chart reads a few rows however long the history; the
        Planner folds the quarters into local weeks."""
        conditions, values = run_conditions(campaign, since, until)
        return self.db.execute(
            "SELECT substr(runs.started_utc, 1, 14) "
            "|| printf('%02d', substr(runs.started_utc, 15, 2) / 15 * 15) AS quarter, "
            "run_targets.outcome, count(*) FROM runs "
            "JOIN run_targets ON run_targets.run_id = runs.id WHERE "
            + " AND ".join(conditions + ["run_targets.outcome IN ('posted', 'skipped', 'failed')"])
            + " GROUP BY quarter, run_targets.outcome", values).fetchall()

    def add_campaigns(self, campaigns):
        """Save campaigns, dicts of add_campaign's fields, all in one transaction
        or none: a title that another window saved meanwhile refuses them all."""
        for campaign in campaigns:
            check_campaign(campaign["title"], campaign["message"], campaign["targets"])
        if campaigns:
            self._back_up_before(BEFORE_IMPORT)
        with self._change() as db:
            there = {row[0] for row in db.execute("SELECT comparable(title) FROM campaigns")}
            taken = [campaign["title"] for campaign in campaigns
                     if comparable(campaign["title"]) in there]
            if taken:
                raise ValueError(f"Meanwhile {len(taken)} campaign(s) with a title of this "
                                 f"file were saved, the first \u201c{taken[0]}\u201d. Nothing "
                                 "was imported; import the file again to see which.")
            db.executemany(
                "INSERT INTO campaigns (title, message, targets, identity_id) VALUES (?, ?, ?, ?)",
                [(campaign["title"], campaign["message"], "\n".join(campaign["targets"]),
                  campaign["identity_id"]) for campaign in campaigns])
