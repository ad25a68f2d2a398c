"""Quorvanta Social Media Poster: plans posts to Facebook Pages, profiles and
groups, and opens their targets in Microsoft Edge so that the user can post
each one by hand.

Read from the top down, in layers: storage (SQLite), the rules of schedules,
posting through Edge, reports, and the window, which only calls the layers above it."""

import collections
import contextlib
import csv
import datetime
import importlib.util
import itertools
import json
import os
import pathlib
import queue
import re
import sqlite3
import subprocess
import sys
import tempfile
import threading
import tkinter as tk
import traceback
import unicodedata
import uuid
from tkinter import filedialog, messagebox, ttk
from urllib.parse import urlsplit

APP_NAME = "Quorvanta Social Media Poster"
DATABASE_NAME = "poster.sqlite3"
OLD_FILE_NAME = "campaigns.json"  # the earlier version's data, imported once or when asked
BACKUP_FOLDER_NAME = "backups"  # beside the data file
KEEP_DAILY, KEEP_WEEKLY = 7, 4  # how many daily and weekly backups are kept
LOG_FILE_NAME = "poster-errors.log"
BUSY_SECONDS = 10  # how long a change waits for another window's transaction
EDGE_RELATIVE = os.path.join("Microsoft", "Edge", "Application", "msedge.exe")
EDGE_ROOT_VARIABLES = ("ProgramFiles(x86)", "ProgramFiles")
POLL_MS = 500
REFRESH_MS = 2000
MIN_SIZE = (820, 560)  # pixels at 96 dots per inch
PANEL_MIN_SIZE = (480, 300)
CAMPAIGNS_TAB, IDENTITIES_TAB, SCHEDULE_TAB, REPORTS_TAB = range(4)
ALL_CAMPAIGNS = "All campaigns"
LOCAL_FORMAT = "%Y-%m-%d %H:%M"  # how local times are entered, shown and kept


# ------------------------------------------------------------------ storage

def documents_folder():
    """The user's Documents folder; on Windows the shell's known folder, which
    follows a redirection (for example to OneDrive) that the profile path misses."""
    if sys.platform == "win32":
        try:
            import ctypes
            folder_id = ctypes.create_string_buffer(  # FOLDERID_Documents
                uuid.UUID("FDD39AD0-238F-46AF-ADB4-6C85480369C7").bytes_le, 16)
            found = ctypes.c_wchar_p()
            failed = ctypes.windll.shell32.SHGetKnownFolderPath(folder_id, 0, None,
                                                                ctypes.byref(found))
            path = found.value
            ctypes.windll.ole32.CoTaskMemFree(found)
            if not failed and path:
                return path
        except (OSError, AttributeError, ValueError):
            pass
    return os.path.join(os.path.expanduser("~"), "Documents")


def data_folder():
    return os.path.join(documents_folder(), APP_NAME)


def profiles_folder(environ=None):
    """Edge profiles hold login cookies, so they live in the local, unsynced
    application data folder and never in Documents."""
    environ = os.environ if environ is None else environ
    local = environ.get("LOCALAPPDATA") or os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(local, APP_NAME, "profiles")


def check_text(label, text):
    """Raise ValueError unless text is filled in and can be stored as UTF-8."""
    if not isinstance(text, str) or not text.strip():
        raise ValueError(f"The {label} is empty.")
    try:
        text.encode("utf-8")  # a lone surrogate from a paste or an old file fails here
    except UnicodeEncodeError:
        raise ValueError(f"The {label} holds a character that cannot be saved.") from None
    if "\0" in text:
        raise ValueError(f"The {label} holds a character that cannot be saved.")


def hidden_character(char):
    """Control, format (zero-width, direction marks), line and paragraph
    separators and lone surrogates: invisible or unsavable in an address."""
    return unicodedata.category(char) in ("Cc", "Cf", "Cs", "Zl", "Zp")


def readable(text):
    """The text with every hidden character shown as its code, for example [U+200B]."""
    return "".join(f"[U+{ord(char):04X}]" if hidden_character(char) else char for char in text)


def check_target(url):
    """Raise ValueError unless url is an absolute https address."""
    if isinstance(url, str) and any(hidden_character(char) for char in url):
        raise ValueError(f"The address \u201c{readable(url)}\u201d holds an invisible or "
                         "control character (shown as [U+...]); type the address again "
                         "without it.")
    try:
        parts = urlsplit(url)
        parts.port  # raises ValueError on a malformed port
        valid = parts.scheme.lower() == "https" and bool(parts.hostname)
    except (TypeError, ValueError, AttributeError):
        valid = False
    if not valid or any(c.isspace() for c in url):
        raise ValueError(f"Not an https:// address: {url!r}")


def check_campaign(title, message, targets):
    check_text("title", title)
    check_text("message", message)
    if not targets:
        raise ValueError("The campaign needs at least one target address.")
    for url in targets:
        check_target(url)


def comparable(text):
    """The form in which names and titles are compared: case in any script, and
    the composed and decomposed forms of an accented letter, make no difference."""
    return unicodedata.normalize("NFC", text).casefold()


def identity_name(name):
    """The name as saved: checked, and composed so that it looks as it compares."""
    check_text("name", name)
    return unicodedata.normalize("NFC", name)


class ChangedMeanwhile(Exception):
    """Another window changed or deleted the row since it was read; `newer`
    holds the row as it is now, or None when it is gone."""

    def __init__(self, newer):
        super().__init__("changed in another window")
        self.newer = newer


class DatabaseTooNew(Exception):
    pass


class DamagedDatabase(Exception):
    pass


SCHEMA = (
    """CREATE TABLE identities (
        id INTEGER PRIMARY KEY,
        name TEXT NOT NULL,
        profile TEXT NOT NULL UNIQUE,  -- folder name under the profiles folder
        version INTEGER NOT NULL DEFAULT 1)""",
    """CREATE TABLE campaigns (
        id INTEGER PRIMARY KEY,
        title TEXT NOT NULL,
        message TEXT NOT NULL,
        targets TEXT NOT NULL,  -- https addresses, one a line
        identity_id INTEGER REFERENCES identities (id),
        version INTEGER NOT NULL DEFAULT 1)""",
    """CREATE TABLE schedules (
        id INTEGER PRIMARY KEY,
        campaign_id INTEGER NOT NULL REFERENCES campaigns (id) ON DELETE CASCADE,
        repeat TEXT NOT NULL CHECK (repeat IN ('once', 'daily', 'weekly')),
        start_local TEXT NOT NULL,  -- the wall-clock time the user entered
        next_due_utc TEXT,  -- NULL once a one-off schedule has been dealt with
        version INTEGER NOT NULL DEFAULT 1)""",
    """CREATE TABLE runs (
        id INTEGER PRIMARY KEY,
        started_utc TEXT NOT NULL,
        campaign_id INTEGER REFERENCES campaigns (id) ON DELETE SET NULL,
        campaign_title TEXT NOT NULL,  -- as it was, so the history outlives edits
        identity_name TEXT NOT NULL)""",
    """CREATE TABLE run_targets (
        run_id INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE,
        position INTEGER NOT NULL,
        url TEXT NOT NULL,
        outcome TEXT NOT NULL,
        detail TEXT NOT NULL DEFAULT '',
        PRIMARY KEY (run_id, position))""",
    "CREATE TABLE imports (source TEXT PRIMARY KEY, done_utc TEXT NOT NULL)",
    "PRAGMA user_version = 1",  # SCHEMA_VERSION
)
SCHEMA_VERSION = 1
DAMAGE_CODES = {11, 26}  # SQLITE_CORRUPT, SQLITE_NOTADB
READ_ONLY_CODE, CANNOT_OPEN_CODE = 8, 14  # SQLITE_READONLY, SQLITE_CANTOPEN
FOLDER_READ_ONLY_CODE = 1544  # SQLITE_READONLY_DIRECTORY: no journal can be created
UTC = datetime.timezone.utc


def utc_now():
    return datetime.datetime.now(datetime.timezone.utc)


def utc_text(moment):
    return moment.astimezone(UTC).isoformat(timespec="seconds")


def utc_from_text(text):
    return datetime.datetime.fromisoformat(text)


def set_aside(path):
    """Rename a damaged file to a name with the time, never replacing an
    earlier one, and return the new path."""
    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    base = f"{path}.damaged-{stamp}"
    target, counter = base, 1
    while os.path.exists(target):
        counter += 1
        target = f"{base}-{counter}"
    os.rename(path, target)
    return target


def campaign_record(row):
    return {"id": row["id"], "title": row["title"], "message": row["message"],
            "targets": row["targets"].split("\n"), "identity_id": row["identity_id"],
            "version": row["version"]}


def read_only_sentence(path, error_code):
    """Why the data in path cannot be changed, in the user's words, from the
    SQLite error a write met."""
    if error_code == FOLDER_READ_ONLY_CODE or error_code & 0xFF == CANNOT_OPEN_CODE:
        why = (f"the folder {os.path.dirname(path)} does not allow changes, so the "
               "program cannot save its work file beside the data")
        remedy = "Ask whoever looks after this computer to allow changes in that folder"
    else:
        why = "the file is marked read-only"
        remedy = "Clear \u201cRead-only\u201d in the file's properties"
    return (f"Your data in {path} can be read but not changed: {why}. {remedy}, then "
            "start the program again; until then nothing can be saved.")


# Backups: whole copies of the database made with SQLite's backup API, which
# copies a consistent state even while another window writes. Their names carry
# the UTC time they were taken, so that they sort by time.

Backup = collections.namedtuple("Backup", "path taken_utc campaigns runs")
BACKUP_STEM, BACKUP_SUFFIX = os.path.splitext(DATABASE_NAME)
BACKUP_NAME = re.compile(  # a second backup within the same second gets "-2"
    re.escape(BACKUP_STEM) + r"-(\d{8}-\d{6})(?:-(\d+))?" + re.escape(BACKUP_SUFFIX))
BACKUP_TIME_FORMAT = "%Y%m%d-%H%M%S"
BACKUP_INTERVAL = datetime.timedelta(days=1)


def backups_folder(folder):
    return os.path.join(folder, BACKUP_FOLDER_NAME)


def backup_order(path):
    """(taken_utc, number within its second) from a backup's file name, or None
    for any other file."""
    match = BACKUP_NAME.fullmatch(os.path.basename(path))
    try:
        taken = datetime.datetime.strptime(match[1], BACKUP_TIME_FORMAT).replace(tzinfo=UTC)
    except (TypeError, ValueError):  # TypeError: no match
        return None
    return taken, int(match[2] or 1)


def backup_files(folder):
    """The backups of the data in folder by their names, newest first, as
    (taken_utc, path); other files in the backups folder are left alone."""
    try:
        paths = [os.path.join(backups_folder(folder), name)
                 for name in os.listdir(backups_folder(folder))]
    except OSError:  # no backups folder yet, or none that can be read
        return []
    found = sorted(((order, path) for path in paths if (order := backup_order(path))),
                   reverse=True)
    return [(taken, path) for (taken, _), path in found]


def open_read_only(path):
    """A connection that cannot change the file, for reading backups."""
    return sqlite3.connect(pathlib.Path(os.path.abspath(path)).as_uri() + "?mode=ro", uri=True)


def read_backup(path):
    """The Backup in path, or None when it cannot be read, fails the integrity
    check or was made by a newer version of this program."""
    order = backup_order(path)
    if order is None:
        return None
    try:
        with contextlib.closing(open_read_only(path)) as db:
            if (db.execute("PRAGMA quick_check").fetchone()[0] != "ok"
                    or db.execute("PRAGMA user_version").fetchone()[0] > SCHEMA_VERSION):
                return None
            campaigns, runs = (db.execute(f"SELECT count(*) FROM {table}").fetchone()[0]
                               for table in ("campaigns", "runs"))
    except sqlite3.Error:
        return None
    return Backup(path, order[0], campaigns, runs)


def list_backups(folder):
    """The good backups of the data in folder, newest first."""
    return [backup for _, path in backup_files(folder) if (backup := read_backup(path))]


def backups_to_keep(taken_newest_first):
    """For each backup, given by the time it was taken, newest first: whether
    to keep it. Kept are the newest of each of the last KEEP_DAILY days (UTC)
    that have a backup, and the newest of each of the last KEEP_WEEKLY ISO weeks
    that have one from before those days. A backup kept as a day's newest stays
    kept until a newer one of its week has passed out of the daily ones too."""
    days, weeks, keep = set(), set(), []
    for taken in taken_newest_first:
        day = taken.astimezone(UTC).date()
        week = day.isocalendar()[:2]
        if day in days:
            keep.append(False)
        elif len(days) < KEEP_DAILY:
            days.add(day)
            keep.append(True)
        else:
            keep.append(week not in weeks and len(weeks) < KEEP_WEEKLY)
            weeks.add(week)
    return keep


def reserve_backup_path(folder, taken):
    """Create the empty file a new backup is moved onto; never one that exists."""
    stem = f"{BACKUP_STEM}-{taken.astimezone(UTC).strftime(BACKUP_TIME_FORMAT)}"
    for number in itertools.count(1):
        path = os.path.join(folder, f"{stem}-{number}{BACKUP_SUFFIX}" if number > 1
                            else f"{stem}{BACKUP_SUFFIX}")
        with contextlib.suppress(FileExistsError):
            os.close(os.open(path, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
            return path


class Store:
    """The database: every change is one transaction and carries the version
    of the row it edits, so two windows never write over each other."""

    def __init__(self, path):
        self.path = path
        self.folder = os.path.dirname(os.path.abspath(path))
        # Emptied outside the program, the file would open as a new, empty database.
        self.found_empty = os.path.isfile(path) and os.path.getsize(path) == 0
        self.read_only = None  # else the sentence that says why nothing can be saved
        # isolation_level None: transactions are begun explicitly, see _change.
        self.db = sqlite3.connect(path, timeout=BUSY_SECONDS, isolation_level=None)
        self.db.row_factory = sqlite3.Row
        # Text damaged outside the program must not stop it from starting.
        self.db.text_factory = lambda data: data.decode("utf-8", "replace")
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
        if version == 0:
            if self.read_only:  # no tables, and none can be made
                raise ValueError(self.read_only)
            for statement in SCHEMA:
                self.db.execute(statement)

    @classmethod
    def open(cls, folder):
        """Open the database in folder; return (store, set_aside_path, reason).
        A damaged file is renamed and a new one started."""
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, DATABASE_NAME)
        try:
            return cls(path), None, None
        except DamagedDatabase as error:
            reason = str(error)
        except sqlite3.DatabaseError as error:
            if error.sqlite_errorcode not in DAMAGE_CODES:
                raise  # locked or unreadable, not damaged: leave it as it is
            reason = str(error)
        kept = set_aside(path)
        return cls(path), kept, reason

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

    def back_up(self, now):
        """Take a backup, then remove those no longer kept; return its path."""
        path = self._take_backup(now)
        files = backup_files(self.folder)
        for (_, old), keep in zip(files, backups_to_keep([taken for taken, _ in files])):
            if not keep:
                with contextlib.suppress(OSError):  # open elsewhere: it goes next time
                    os.remove(old)
        return path

    def back_up_if_due(self, now):
        """Take a backup when there is none from the last day; return its path or None.
        Data that cannot be changed needs none."""
        newest = next(iter(backup_files(self.folder)), None)
        if self.read_only or (newest and now - BACKUP_INTERVAL < newest[0] <= now):
            return None
        return self.back_up(now)

    def _take_backup(self, now):
        """Copy the data into a new backup file, named only once it is complete."""
        folder = backups_folder(self.folder)
        partial = None
        try:
            os.makedirs(folder, exist_ok=True)
            handle, partial = tempfile.mkstemp(dir=folder, prefix=".", suffix=".partial")
            os.close(handle)
            with contextlib.closing(sqlite3.connect(partial)) as copy:
                self.db.backup(copy)
            path = reserve_backup_path(folder, now)
            os.replace(partial, path)
            return path
        except (OSError, sqlite3.Error) as error:  # a full disk, a folder without rights
            raise ValueError(f"No backup could be written to {folder}: "
                             f"{getattr(error, 'strerror', None) or error}.") from None
        finally:
            if partial and os.path.exists(partial):
                os.remove(partial)

    def restore(self, backup):
        """Put a backup's data (a Backup or its path) in place of the data, after
        backing up the data as it is so that the restore can be undone; return
        the path of that backup. Windows with the file open see data_version
        change and read the restored data."""
        path = getattr(backup, "path", backup)
        if self.read_only:
            raise ValueError(self.read_only)
        if read_backup(path) is None:
            raise ValueError(f"The backup {path} cannot be read or is damaged; "
                             "choose another one.")
        undo = self._take_backup(utc_now())
        with contextlib.closing(open_read_only(path)) as source:
            source.backup(self.db)
        return undo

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
        if not os.path.exists(path):
            return None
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
                       (OLD_FILE_NAME, utc_text(utc_now())))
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

    def start_run(self, campaign, identity_name, started):
        with self._change() as db:
            run_id = db.execute(
                "INSERT INTO runs (started_utc, campaign_id, campaign_title, identity_name) "
                "VALUES (?, ?, ?, ?)",
                (utc_text(started), campaign["id"], campaign["title"], identity_name)).lastrowid
            db.executemany(
                "INSERT INTO run_targets (run_id, position, url, outcome) VALUES (?, ?, ?, ?)",
                [(run_id, position, url, "waiting")
                 for position, url in enumerate(campaign["targets"])])
        return run_id

    def set_outcome(self, run_id, position, outcome, detail=""):
        with self._change() as db:
            db.execute("UPDATE run_targets SET outcome = ?, detail = ? "
                       "WHERE run_id = ? AND position = ?", (outcome, detail, run_id, position))

    def history(self, title=None, since=None, until=None):
        """Every target of every run, newest run first; since and until are
        UTC instants bounding the start of the run, title a campaign title."""
        return self.db.execute(
            "SELECT runs.id AS run_id, runs.started_utc, runs.campaign_title, "
            "runs.identity_name, run_targets.position, run_targets.url, "
            "run_targets.outcome, run_targets.detail "
            "FROM runs JOIN run_targets ON run_targets.run_id = runs.id "
            "WHERE (:title IS NULL OR runs.campaign_title = :title) "
            "AND (:since IS NULL OR runs.started_utc >= :since) "
            "AND (:until IS NULL OR runs.started_utc < :until) "
            "ORDER BY runs.started_utc DESC, runs.id DESC, run_targets.position",
            {"title": title, "since": since and utc_text(since),
             "until": until and utc_text(until)}).fetchall()

    def run_titles(self):
        return [row[0] for row in self.db.execute(
            "SELECT DISTINCT campaign_title FROM runs ORDER BY campaign_title COLLATE NOCASE")]


ImportResult = collections.namedtuple("ImportResult", "imported repaired skipped")
ImportResult.__doc__ = """What an import did: the titles imported, [(campaign, what was
changed to keep it)], and [(campaign, why it was left out)]."""


def mended_text(label, text, repairs):
    """text with each lone surrogate (half of a character, which cannot be
    saved) replaced by U+FFFD; a replacement is noted in repairs."""
    mended = "".join("\ufffd" if unicodedata.category(char) == "Cs" else char for char in text)
    if mended != text:
        repairs.append(f"The {label} held a character that cannot be saved; "
                       "it is shown as \ufffd now.")
    return mended


def usable_targets(targets, repairs):
    """The targets that can be posted to: http:// ones become https:// of the
    same address, others that cannot be used are left out; both noted in repairs."""
    usable = []
    for url in targets:
        if isinstance(url, str) and url[:7].lower() == "http://":
            repairs.append(f"{readable(url)} became https://{readable(url[7:])}.")
            url = "https://" + url[7:]
        try:
            check_target(url)
        except ValueError as error:
            repairs.append(f"Left out: {error}")
            continue
        usable.append(url)
    return usable


def read_campaigns_file(path):
    """The earlier version's campaigns file as (label, fields, repairs, problem),
    one per campaign: the fields to save and what was changed to keep them, or
    the problem that leaves the campaign out. A BOM, CRLF line ends or one
    invalid campaign spoil nothing else."""
    try:
        with open(path, "rb") as stream:
            campaigns = json.loads(stream.read().decode("utf-8-sig"))["campaigns"]
        if not isinstance(campaigns, list):
            raise ValueError("it holds no list of campaigns")
    except (OSError, ValueError, KeyError, TypeError, RecursionError) as error:
        return [(os.path.basename(path), None, [], f"It could not be read: {error}")]
    entries = []
    for number, item in enumerate(campaigns, 1):
        label, repairs = f"campaign {number}", []
        title = item.get("title") if isinstance(item, dict) else None
        if isinstance(title, str):
            title = mended_text("title", title.strip(), repairs)
            label = f"\u201c{title}\u201d"
        try:
            if not isinstance(item, dict) or not isinstance(item.get("targets"), list):
                raise ValueError("It is not a campaign with a list of targets.")
            message = item.get("message")
            if isinstance(message, str):
                message = mended_text("message", message, repairs)
            targets = usable_targets(item["targets"], repairs)
            check_campaign(title, message, targets)
            entries.append((label, {"title": title, "message": message, "targets": targets},
                            repairs, None))
        except ValueError as error:
            entries.append((label, None, [], " ".join([str(error), *repairs])))
    return entries


# ---------------------------------------------------------------- schedules
#
# A schedule repeats in local wall-clock time: "daily at 09:00" stays at 09:00
# across a summer-time change. Each occurrence fires at the first instant the
# local clock shows its time or later, so a time skipped in spring fires when
# the clock jumps past it, and a time repeated in autumn fires once, the first
# time round. Every occurrence is a different day, so none fires twice or never.
#
# The zone is the computer's own unless one is given (tests give a ZoneInfo):
# the computer's own goes through the C library, which needs no tzdata on Windows.

REPEATS = ("once", "daily", "weekly")
REPEAT_DAYS = {"daily": 1, "weekly": 7}
ONE_SECOND = datetime.timedelta(seconds=1)
ONE_DAY = datetime.timedelta(days=1)


def local_wall(moment, zone=None):
    """The local wall-clock time of an aware instant, without a zone."""
    return moment.astimezone(zone).replace(tzinfo=None)


def wall_to_utc(wall, zone=None):
    """The first instant at which the local clock shows `wall` or later."""
    as_utc = wall.replace(tzinfo=datetime.timezone.utc)
    # Offsets a day either side cover both sides of any change near wall.
    offsets = {local_wall(as_utc + shift, zone) - (as_utc + shift).replace(tzinfo=None)
               for shift in (-ONE_DAY, ONE_DAY)}
    exact = [as_utc - offset for offset in offsets if local_wall(as_utc - offset, zone) == wall]
    if exact:
        return min(exact)  # twice in autumn: the first time round
    # In the spring gap: the clock is before wall at `early` and past it at
    # `late`; halve the span down to the second of the jump.
    early, late = as_utc - max(offsets), as_utc - min(offsets)
    while late - early > ONE_SECOND:
        middle = early + ONE_SECOND * ((late - early) // ONE_SECOND // 2)
        if local_wall(middle, zone) >= wall:
            late = middle
        else:
            early = middle
    return late


def next_due(start_local, repeat, after, zone=None):
    """The first occurrence later than the instant `after`, or None when a
    one-off schedule's time has passed."""
    if repeat == "once":
        due = wall_to_utc(start_local, zone)
        return due if due > after else None
    step = REPEAT_DAYS[repeat]
    # Start a step early: local days and UTC days differ by up to a day.
    steps = max(0, (local_wall(after, zone) - start_local).days // step - 1)
    wall = start_local + datetime.timedelta(days=steps * step)
    while (due := wall_to_utc(wall, zone)) <= after:
        wall += datetime.timedelta(days=step)
    return due


def parse_local(date_text, time_text):
    """The wall-clock time from the form's date (YYYY-MM-DD) and time (HH:MM)."""
    date_text, time_text = date_text.strip(), time_text.strip()
    try:
        wall = datetime.datetime.strptime(f"{date_text} {time_text}", LOCAL_FORMAT)
    except ValueError:
        written = re.fullmatch(r"(\d{4})-(\d{1,2})-(\d{1,2})", date_text)
        try:
            if written:
                datetime.date(*map(int, written.groups()))
        except ValueError:  # written as a date, but the calendar has no such day
            raise ValueError(f"{date_text} does not exist; check the day and the month.") from None
        raise ValueError("Enter the date as YYYY-MM-DD and the time as HH:MM, "
                         "for example 2025-03-30 and 09:00.") from None
    if not 2000 <= wall.year < 2100:  # the C library's local time ends early on some systems
        raise ValueError("Choose a date in this century.")
    return wall


def shown_local(moment, zone=None):
    return local_wall(moment, zone).strftime(LOCAL_FORMAT)


def first_due(start_local, repeat, now, zone=None):
    due = next_due(start_local, repeat, now, zone)
    if due is None:
        raise ValueError("That time has already passed; choose a later one.")
    return due


def due_schedules(schedules, now):
    return [row for row in schedules
            if row["next_due_utc"] and utc_from_text(row["next_due_utc"]) <= now]


# ------------------------------------------------------------------ posting
#
# Assisted posting: Edge opens each target of a campaign, the message is on the
# clipboard, and the user pastes and posts by hand. Nothing here presses a
# site's Post button.

PLAYWRIGHT_MISSING = ("Playwright, which opens Edge for this program, is not installed. "
                      "Run the installer again to install Playwright.")
EDGE_MISSING = ("Microsoft Edge was not found on this computer. Install Microsoft Edge "
                "from microsoft.com/edge, then start the posting run again.")
EDGE_CLOSED = "Edge was closed before this target was opened."
OUTCOME_LABELS = {"waiting": "Waiting", "opened": "Opened", "failed": "Failed to open",
                  "posted": "Posted", "skipped": "Skipped", "unmarked": "Not marked"}


def find_edge(environ=None):
    environ = os.environ if environ is None else environ
    for variable in EDGE_ROOT_VARIABLES:
        root = environ.get(variable)
        if root and os.path.isfile(os.path.join(root, EDGE_RELATIVE)):
            return os.path.join(root, EDGE_RELATIVE)
    return None


def playwright_installed():
    # find_spec looks the package up without importing it, which keeps start-up fast.
    try:
        return importlib.util.find_spec("playwright") is not None
    except (ImportError, ValueError):
        return False


def environment_status(environ=None):
    """One line on what posting needs, saying what to do about anything missing."""
    parts = ["Playwright: installed" if playwright_installed()
             else "Playwright: not installed. Run the installer again to install Playwright."]
    edge = find_edge(environ)
    parts.append(f"Edge: {edge}" if edge else
                 "Edge: not found at its usual place. Install Microsoft Edge to post.")
    return " | ".join(parts)


def first_line(error):
    return (str(error).strip().splitlines() or [type(error).__name__])[0]


def closed_by_user(error):
    """Playwright's error for a call on a page or browser that is gone; its
    wording has changed between versions."""
    return any(words in str(error) for words in ("has been closed", "Target closed"))


def _load_playwright():
    from playwright.sync_api import Error, TimeoutError, sync_playwright
    return sync_playwright, Error, TimeoutError


class PostingSession(threading.Thread):
    """Opens a campaign's targets in the identity's Edge profile and keeps Edge
    open until the user closes it or the run is finished.

    Playwright's sync API belongs to the thread that started it, so every call
    happens here. Reports go to the window through `events` as (kind, position,
    text): "opened", "failed", "closed" (Edge was closed) or "error"."""

    def __init__(self, profile, urls, events, load_playwright=_load_playwright):
        super().__init__(name="posting-session", daemon=True)
        self.profile, self.urls, self.events = profile, list(urls), events
        self._load_playwright = load_playwright
        self.finished = threading.Event()

    def finish(self):
        """Close Edge and end the thread; called from the window."""
        self.finished.set()

    def run(self):
        try:
            sync_playwright, error_type, timeout_type = self._load_playwright()
        except ImportError:
            self.events.put(("error", None, PLAYWRIGHT_MISSING))
            return
        try:
            with sync_playwright() as playwright:
                try:
                    context = playwright.chromium.launch_persistent_context(
                        user_data_dir=self.profile, channel="msedge", headless=False,
                        no_viewport=True)  # pages follow the window's size
                except error_type as error:
                    self.events.put(("error", None, self._launch_problem(error)))
                    return
                closed = threading.Event()
                context.on("close", lambda *_: closed.set())
                self._open_targets(context, error_type, closed)
                while not closed.is_set() and not self.finished.is_set():
                    try:
                        context.wait_for_event("close", timeout=POLL_MS)
                    except timeout_type:
                        continue
                    except error_type as error:
                        if not closed_by_user(error):
                            raise
                        closed.set()
                if not closed.is_set():
                    context.close()
            self.events.put(("closed", None, "Edge was closed."))
        except Exception as error:  # any failure must reach the user, not a console
            self.events.put(("error", None, f"Edge stopped: {first_line(error)}"))

    @staticmethod
    def _launch_problem(error):
        # Playwright's own text ends with advice for developers; the user gets plain words.
        if "msedge" in str(error) and "not found" in str(error):
            return EDGE_MISSING
        return f"Edge could not be opened: {first_line(error)}"

    def _open_targets(self, context, error_type, closed):
        spare_pages = list(context.pages)  # the blank tab Edge opens with
        for position, url in enumerate(self.urls):
            if closed.is_set() or self.finished.is_set():
                return
            try:
                check_target(url)  # the stored addresses were checked, but Edge gets nothing else
                page = spare_pages.pop(0) if spare_pages else context.new_page()
                page.goto(url, wait_until="domcontentloaded")
            except ValueError as error:
                self.events.put(("failed", position, str(error)))
            except error_type as error:
                if closed_by_user(error):
                    closed.set()  # the "closed" report follows
                    return
                self.events.put(("failed", position, first_line(error)))
            else:
                self.events.put(("opened", position, ""))


# ------------------------------------------------------------------ reports

REPORT_COLUMNS = ("Started", "Campaign", "Identity", "Target", "Outcome", "Detail")


def report_rows(history, zone=None):
    """The history as rows of text, times in local time, as shown and exported."""
    return [(shown_local(utc_from_text(row["started_utc"]), zone), row["campaign_title"],
             row["identity_name"], row["url"], OUTCOME_LABELS.get(row["outcome"], row["outcome"]),
             row["detail"]) for row in history]


def date_span(first_text, last_text, zone=None):
    """The UTC span from the start of the first local day to the end of the
    last; an empty field leaves that end open."""
    bounds = []
    for text, days_after in ((first_text, 0), (last_text, 1)):
        if not text.strip():
            bounds.append(None)
            continue
        try:
            day = datetime.datetime.strptime(text.strip(), "%Y-%m-%d")
        except ValueError:
            raise ValueError(f"Enter dates as YYYY-MM-DD, for example 2025-03-30, "
                             f"not {text.strip()!r}.") from None
        bounds.append(wall_to_utc(day + datetime.timedelta(days=days_after), zone))
    return tuple(bounds)


FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")


def spreadsheet_safe(cell):
    """The cell as a spreadsheet shows it without running it: text that starts
    like a formula gets a leading apostrophe, which makes it plain text."""
    if isinstance(cell, str) and cell.startswith(FORMULA_STARTS):
        return "'" + cell
    return cell


def export_csv(path, rows):
    """Write the rows, any iterable, one at a time under the report's headings."""
    # utf-8-sig: Excel takes a file without the mark for the local code page.
    with open(path, "w", newline="", encoding="utf-8-sig") as stream:
        writer = csv.writer(stream)
        writer.writerow(REPORT_COLUMNS)
        writer.writerows([spreadsheet_safe(cell) for cell in row] for row in rows)


# ------------------------------------------------------------------- window

def scrolled(frame, widget, horizontal=False):
    """Grid widget into frame with scrollbars, so its content never hides."""
    widget.grid(row=0, column=0, sticky="nsew")
    vertical_bar = ttk.Scrollbar(frame, orient="vertical", command=widget.yview)
    vertical_bar.grid(row=0, column=1, sticky="ns")
    widget.configure(yscrollcommand=vertical_bar.set)
    if horizontal:
        horizontal_bar = ttk.Scrollbar(frame, orient="horizontal", command=widget.xview)
        horizontal_bar.grid(row=1, column=0, sticky="ew")
        widget.configure(xscrollcommand=horizontal_bar.set)
    frame.rowconfigure(0, weight=1)
    frame.columnconfigure(0, weight=1)
    return widget


def wrapping_label(parent, **options):
    """A label that wraps at its own width, so a long text grows it downwards
    and never widens the window."""
    label = ttk.Label(parent, wraplength=300, **options)
    label.bind("<Configure>", lambda event: label.configure(wraplength=max(event.width - 4, 50)))
    return label


def button_row(parent, buttons):
    row = ttk.Frame(parent)
    for label, command in buttons:
        ttk.Button(row, text=label, command=command).pack(side="left", padx=(0, 6), pady=(6, 0))
    return row


def tab_moves_focus(text):
    """Tab leaves a text box instead of typing a tab into it."""
    text.bind("<Tab>", lambda event: (event.widget.tk_focusNext().focus_set(), "break")[1])
    text.bind("<Shift-Tab>", lambda event: (event.widget.tk_focusPrev().focus_set(), "break")[1])


def tree_view(parent, columns, widths):
    frame = ttk.Frame(parent)
    tree = ttk.Treeview(frame, columns=columns, show="headings", height=6)
    for column, width in zip(columns, widths):
        tree.heading(column, text=column)
        tree.column(column, width=width, minwidth=40, stretch=True)
    scrolled(frame, tree, horizontal=True)
    return frame, tree


def open_folder(path):
    if sys.platform == "win32":
        os.startfile(path)
    else:
        subprocess.Popen(["xdg-open", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class PosterWindow:
    """The main window. It shows what the store holds and sends every change
    there at once; it rereads the store when another window has changed it."""

    def __init__(self, root, folder, environ=None, zone=None, clock=utc_now):
        self.root, self.folder, self.environ = root, folder, environ
        self.zone, self.clock = zone, clock
        self.panel, self.announced = None, set()
        self.current = self.current_identity = None  # the records in the forms
        root.title(APP_NAME)
        # Sizes in pixels at 96 dots per inch, scaled like the fonts on a finer screen.
        self.scale = max(1.0, root.winfo_fpixels("1i") / 96)
        self.min_size = [round(length * self.scale) for length in MIN_SIZE]
        root.minsize(*self.min_size)
        # An explicit size: the window no longer grows with what it shows.
        root.geometry(f"{max(self.min_size[0], min(980, root.winfo_screenwidth() - 40))}x"
                      f"{max(self.min_size[1], min(680, root.winfo_screenheight() - 80))}")
        root.protocol("WM_DELETE_WINDOW", self.close)
        self.store, kept, reason = Store.open(folder)
        self._build()
        notices = []
        if kept:
            notices.append(f"The data file was damaged ({reason}). It was kept as {kept}, "
                           f"and the program started with a new, empty data file.")
        notices += self._import_old_campaigns()
        self.seen_version = self.store.data_version()
        self.reload()
        due = due_schedules(self.schedule_rows, self.clock())
        if due:
            notices.append("While the program was closed, these fell due: "
                           + "; ".join(self._due_text(row) for row in due)
                           + ". Start them from the Schedule tab.")
        self.announced = {(row["id"], row["next_due_utc"]) for row in due}
        self.notice.set("\n".join(notices))
        self.tick_job = root.after(REFRESH_MS, self._tick)

    def _import_old_campaigns(self):
        result = self.store.import_campaigns_file(os.path.join(self.folder, OLD_FILE_NAME))
        if result is None:
            return []
        imported, repaired, skipped = result
        notices = [f"Imported {len(imported)} campaign(s) from {OLD_FILE_NAME}, which stays "
                   f"where it is. Choose an identity for each before posting."]
        notices += [f"Changed on import: {label}: {change}" for label, change in repaired]
        notices += [f"Not imported: {label}: {problem}" for label, problem in skipped]
        return notices

    # Building

    def _build(self):
        self.notice, self.activity = tk.StringVar(), tk.StringVar()
        wrapping_label(self.root, textvariable=self.notice, foreground="#a00000").pack(
            side="top", fill="x", padx=8, pady=(6, 0))
        # The bottom bar goes in before the tabs, so that a small window shrinks the tabs.
        bottom = ttk.Frame(self.root, padding=(8, 0, 8, 6))
        bottom.pack(side="bottom", fill="x")
        wrapping_label(bottom, textvariable=self.activity).pack(fill="x")
        wrapping_label(bottom, text=environment_status(self.environ)).pack(fill="x")
        folder_row = ttk.Frame(bottom)
        folder_row.pack(fill="x")
        ttk.Button(folder_row, text="Open data folder",
                   command=lambda: self.attempt(open_folder, self.folder)).pack(side="right")
        self.folder_label = wrapping_label(folder_row, text=f"Data: {self.folder}")
        self.folder_label.pack(side="left", fill="x", expand=True)
        self.tabs = ttk.Notebook(self.root)
        self.tabs.pack(fill="both", expand=True, padx=8, pady=6)
        for title, build in (("Campaigns", self._build_campaigns),
                             ("Identities", self._build_identities),
                             ("Schedule", self._build_schedule), ("Reports", self._build_reports)):
            page = ttk.Frame(self.tabs, padding=8)
            build(page)
            self.tabs.add(page, text=title)
        for keys, action in (("n", self.new), ("s", self.save), ("e", self.start_posting_run)):
            for key in (keys, keys.upper()):  # with Caps Lock on, too
                self.root.bind(f"<Control-{key}>", lambda _event, act=action: act())

    def _list(self, parent, **options):
        frame = ttk.Frame(parent)
        listbox = scrolled(frame, tk.Listbox(frame, exportselection=False, **options))
        listbox.bind("<Delete>", lambda _event: self.delete())
        return frame, listbox

    def _build_campaigns(self, page):
        left = ttk.Frame(page)
        left.pack(side="left", fill="y")
        row = button_row(left, (("New", self.new_campaign),))
        row.pack(side="bottom", fill="x")
        frame, self.campaign_list = self._list(left, width=26)
        frame.pack(fill="both", expand=True)
        self.campaign_list.bind("<<ListboxSelect>>", self._on_campaign_chosen)
        form = ttk.Frame(page, padding=(10, 0, 0, 0))
        form.pack(side="left", fill="both", expand=True)
        form.columnconfigure(1, weight=1)
        ttk.Label(form, text="Title").grid(row=0, column=0, sticky="w")
        self.title_entry = ttk.Entry(form)
        self.title_entry.grid(row=0, column=1, sticky="ew", pady=2)
        ttk.Label(form, text="Posts as").grid(row=1, column=0, sticky="w", padx=(0, 6))
        self.identity_choice = ttk.Combobox(form, state="readonly")
        self.identity_choice.grid(row=1, column=1, sticky="ew", pady=2)
        ttk.Label(form, text="Message").grid(row=2, column=0, columnspan=2, sticky="w")
        frame = ttk.Frame(form)
        frame.grid(row=3, column=0, columnspan=2, sticky="nsew")
        self.message_text = scrolled(frame, tk.Text(frame, width=40, height=5, wrap="word",
                                                     undo=True))
        ttk.Label(form, text="Targets: Page, profile or group addresses (https://), one a line"
                  ).grid(row=4, column=0, columnspan=2, sticky="w")
        frame = ttk.Frame(form)
        frame.grid(row=5, column=0, columnspan=2, sticky="nsew")
        self.targets_text = scrolled(frame, tk.Text(frame, width=40, height=3, wrap="none"),
                                     horizontal=True)
        for text in (self.message_text, self.targets_text):
            tab_moves_focus(text)
        form.rowconfigure(3, weight=3)
        form.rowconfigure(5, weight=2)
        row = button_row(form, (
            ("Save", self.save_campaign), ("Delete", self.delete_campaign),
            ("Start posting run", self.start_posting_run)))
        row.grid(row=6, column=0, columnspan=2, sticky="ew")

    def _build_identities(self, page):
        left = ttk.Frame(page)
        left.pack(side="left", fill="y")
        row = button_row(left, (("New", self.new_identity),))
        row.pack(side="bottom", fill="x")
        frame, self.identity_list = self._list(left, width=26)
        frame.pack(fill="both", expand=True)
        self.identity_list.bind("<<ListboxSelect>>", self._on_identity_chosen)
        form = ttk.Frame(page, padding=(10, 0, 0, 0))
        form.pack(side="left", fill="both", expand=True)
        wrapping_label(form, text=(
            "An identity is an account you post as. Each has its own Edge profile, so two "
            "Facebook accounts never share a login. Sign in inside Edge during the first "
            "posting run; this program never asks for or keeps passwords.")).pack(fill="x")
        ttk.Label(form, text="Name").pack(anchor="w", pady=(8, 0))
        self.identity_entry = ttk.Entry(form)
        self.identity_entry.pack(fill="x")
        self.profile_label = wrapping_label(form)
        self.profile_label.pack(fill="x", pady=(4, 0))
        button_row(form, (("Save", self.save_identity),
                          ("Delete", self.delete_identity))).pack(fill="x")

    def _build_schedule(self, page):
        form = ttk.Frame(page)
        form.pack(side="top", fill="x")
        fields = (("Campaign", "schedule_campaign", ttk.Combobox(form, state="readonly", width=24)),
                  ("Date (YYYY-MM-DD)", "schedule_date", ttk.Entry(form, width=12)),
                  ("Time (HH:MM)", "schedule_time", ttk.Entry(form, width=7)),
                  ("Repeat", "schedule_repeat",
                   ttk.Combobox(form, state="readonly", values=REPEATS, width=8)))
        for column, (label, name, widget) in enumerate(fields):
            ttk.Label(form, text=label).grid(row=0, column=column, sticky="w", padx=(0, 6))
            widget.grid(row=1, column=column, sticky="ew", padx=(0, 6))
            setattr(self, name, widget)
        form.columnconfigure(0, weight=1)
        self.schedule_repeat.set("once")
        self.schedule_date.insert(0, local_wall(self.clock(), self.zone).strftime("%Y-%m-%d"))
        ttk.Button(form, text="Add schedule", command=self.add_schedule).grid(row=1, column=4)
        wrapping_label(page, text=(
            "Times are local. Nothing is posted by itself: when a schedule is due, start "
            "its posting run here.")).pack(side="top", fill="x", pady=(6, 0))
        row = button_row(page, (
            ("Start posting run", self.start_posting_run), ("Skip this time", self.skip_due),
            ("Delete", self.delete_schedule)))
        row.pack(side="bottom", fill="x")
        frame, self.schedule_tree = tree_view(page, ("Campaign", "Repeats", "Next", "State"),
                                               (220, 80, 130, 80))
        frame.pack(fill="both", expand=True, pady=(6, 0))
        self.schedule_tree.bind("<Delete>", lambda _event: self.delete())

    def _build_reports(self, page):
        filters = ttk.Frame(page)
        filters.pack(side="top", fill="x")
        ttk.Label(filters, text="Campaign").grid(row=0, column=0, sticky="w")
        self.report_campaign = ttk.Combobox(filters, state="readonly", width=24)
        self.report_campaign.grid(row=1, column=0, sticky="ew", padx=(0, 6))
        self.report_dates = []
        for column, label in ((1, "From (YYYY-MM-DD)"), (2, "To (YYYY-MM-DD)")):
            ttk.Label(filters, text=label).grid(row=0, column=column, sticky="w", padx=(0, 6))
            entry = ttk.Entry(filters, width=12)
            entry.grid(row=1, column=column, sticky="ew", padx=(0, 6))
            self.report_dates.append(entry)
        filters.columnconfigure(0, weight=1)
        row = button_row(page, (("Show", self.show_reports),
                                ("Export CSV\u2026", self.export_reports)))
        row.pack(side="bottom", fill="x")
        frame, self.report_tree = tree_view(page, REPORT_COLUMNS, (110, 120, 90, 170, 80, 120))
        frame.pack(fill="both", expand=True, pady=(6, 0))

    # Reading the store

    def reload(self):
        """Show what the store holds now, keeping choices and unsaved typing."""
        self.identity_rows = self.store.identities()
        self.campaign_rows = self.store.campaigns()
        self.schedule_rows = self.store.schedules()
        self._fill_list(self.identity_list, [row["name"] for row in self.identity_rows],
                        self.identity_rows, self.current_identity)
        self._fill_list(self.campaign_list, [row["title"] for row in self.campaign_rows],
                        self.campaign_rows, self.current)
        self.identity_choice.configure(values=[row["name"] for row in self.identity_rows])
        self.schedule_campaign.configure(values=[row["title"] for row in self.campaign_rows])
        self._refresh_form_records()
        self._fill_schedule_tree()
        self.report_campaign.configure(values=[ALL_CAMPAIGNS] + self.store.run_titles())
        if not self.report_campaign.get():
            self.report_campaign.set(ALL_CAMPAIGNS)
        self.show_reports(quiet=True)

    def _fill_list(self, listbox, labels, rows, current):
        listbox.delete(0, "end")
        for label in labels:
            listbox.insert("end", label)
        for index, row in enumerate(rows):
            if current is not None and row["id"] == current["id"]:
                listbox.selection_set(index)
                listbox.see(index)

    def _refresh_form_records(self):
        """Follow changes from elsewhere: an untouched form shows the newer
        version (or empties when it is gone); typing stays until it is saved."""
        if self.current is not None and not self._campaign_dirty():
            self.current = self.store.campaign(self.current["id"])
            self._fill_campaign_form(self.current)
        if self.current_identity is not None and not self._identity_dirty():
            self.current_identity = self.store.identity(self.current_identity["id"])
            self._fill_identity_form(self.current_identity)

    def _fill_schedule_tree(self):
        now = self.clock()
        self.schedule_tree.delete(*self.schedule_tree.get_children())
        for row in self.schedule_rows:
            due = row["next_due_utc"] and utc_from_text(row["next_due_utc"])
            state = "done" if not due else "due now" if due <= now else ""
            self.schedule_tree.insert("", "end", iid=str(row["id"]), values=(
                row["title"], row["repeat"], shown_local(due, self.zone) if due else "", state))

    def _tick(self):
        """Runs every few seconds: refresh after changes elsewhere, announce what fell due."""
        self.root.after_cancel(self.tick_job)  # when called out of turn
        try:
            version = self.store.data_version()
            if version != self.seen_version:
                self.seen_version = version
                self.reload()
            else:
                self._fill_schedule_tree()
            self._announce_due()
        except sqlite3.Error as error:  # a box every few seconds would be worse
            self.activity.set(f"The data file cannot be read just now: {error}")
        finally:
            self.tick_job = self.root.after(REFRESH_MS, self._tick)

    def _announce_due(self):
        due = [row for row in due_schedules(self.schedule_rows, self.clock())
               if (row["id"], row["next_due_utc"]) not in self.announced]
        if due:
            self.announced |= {(row["id"], row["next_due_utc"]) for row in due}
            self.activity.set("Due now: " + "; ".join(self._due_text(row) for row in due)
                              + ". Start it from the Schedule tab.")
            self.root.bell()

    def _due_text(self, row):
        return (f"\u201c{row['title']}\u201d at "
                f"{shown_local(utc_from_text(row['next_due_utc']), self.zone)}")

    def attempt(self, action, *arguments):
        """Run a change and say why it failed, if it did; return (done, result)."""
        try:
            return True, action(*arguments)
        except ValueError as error:  # the user's input: the text says what to change
            messagebox.showerror(APP_NAME, str(error), parent=self.root)
        except sqlite3.IntegrityError:  # it refers to a row another window deleted
            self.reload()
            messagebox.showerror(APP_NAME, "Something it refers to was deleted in another "
                                 "window meanwhile. The window shows what is there now; "
                                 "please try again.", parent=self.root)
        except (OSError, sqlite3.Error) as error:
            messagebox.showerror(APP_NAME, f"That did not work: {error}", parent=self.root)
        return False, None

    # Campaigns

    def campaign_form(self):
        chosen = self.identity_choice.current()
        targets = self.targets_text.get("1.0", "end-1c").splitlines()
        return {"title": self.title_entry.get().strip(),
                "message": self.message_text.get("1.0", "end-1c"),
                "targets": [line.strip() for line in targets if line.strip()],
                "identity_id": self.identity_rows[chosen]["id"] if chosen >= 0 else None}

    def _campaign_dirty(self):
        form = self.campaign_form()
        if self.current is None:  # a new campaign: the identity alone is no work to lose
            return bool(form["title"] or form["message"].strip() or form["targets"])
        return form != {key: self.current[key] for key in form}

    def _fill_campaign_form(self, campaign):
        self.title_entry.delete(0, "end")
        self.message_text.delete("1.0", "end")
        self.targets_text.delete("1.0", "end")
        self.identity_choice.set("")
        if campaign:
            self.title_entry.insert(0, campaign["title"])
            self.message_text.insert("1.0", campaign["message"])
            self.targets_text.insert("1.0", "\n".join(campaign["targets"]))
            for index, row in enumerate(self.identity_rows):
                if row["id"] == campaign["identity_id"]:
                    self.identity_choice.current(index)

    def _may_discard(self):
        return not self._campaign_dirty() or messagebox.askyesno(
            APP_NAME, "Discard the changes to the campaign?", parent=self.root)

    def _on_campaign_chosen(self, _event=None):
        chosen = self.campaign_list.curselection()
        if not chosen or self.campaign_rows[chosen[0]] == self.current:
            return
        if not self._may_discard():
            self._fill_list(self.campaign_list, [row["title"] for row in self.campaign_rows],
                            self.campaign_rows, self.current)
            return
        self.current = self.campaign_rows[chosen[0]]
        self._fill_campaign_form(self.current)

    def new_campaign(self):
        if self._may_discard():
            self.current = None
            self.campaign_list.selection_clear(0, "end")
            self._fill_campaign_form(None)
            if len(self.identity_rows) == 1:
                self.identity_choice.current(0)
            self.title_entry.focus_set()

    def save_campaign(self):
        """Save the form; return the saved campaign, or None when it was not saved."""
        form = self.campaign_form()
        try:
            if self.current is None:
                done, campaign_id = self.attempt(lambda: self.store.add_campaign(**form))
            else:
                campaign_id = self.current["id"]
                done, _ = self.attempt(lambda: self.store.update_campaign(
                    campaign_id, self.current["version"], **form))
        except ChangedMeanwhile as changed:
            self._show_newer(changed.newer, form)
            return None
        if not done:
            return None
        self.current = self.store.campaign(campaign_id)
        self.reload()
        self.activity.set(f"Saved \u201c{form['title']}\u201d.")
        return self.current

    def _show_newer(self, newer, form):
        """The campaign changed in another window: nothing is written over it."""
        self.root.clipboard_clear()
        self.root.clipboard_append(form["message"])
        if newer is None:
            self.current = None
            self.reload()
            text = ("was deleted in another window. Your text is still in the form; "
                    "save it again to keep it as a new campaign.")
        else:
            self.current = newer
            self._fill_campaign_form(newer)
            self.reload()
            text = ("was changed in another window, so your edit was not saved. The form now "
                    "shows the newer version; your message is on the clipboard.")
        messagebox.showwarning(APP_NAME, f"\u201c{form['title']}\u201d {text}", parent=self.root)

    def delete_campaign(self):
        if self.current is None:
            return
        title = self.current["title"]
        if not messagebox.askyesno(APP_NAME, f"Delete the campaign \u201c{title}\u201d and its "
                                   f"schedules? Its posting history stays.", parent=self.root):
            return
        try:
            done, _ = self.attempt(self.store.delete_campaign, self.current["id"],
                                    self.current["version"])
        except ChangedMeanwhile as changed:
            self._show_newer(changed.newer, self.campaign_form())
            return
        if not done:
            return
        self.current = None
        self._fill_campaign_form(None)
        self.reload()
        self.activity.set(f"Deleted \u201c{title}\u201d.")

    # Identities

    def _identity_dirty(self):
        origin = self.current_identity["name"] if self.current_identity else ""
        return self.identity_entry.get().strip() != origin

    def _fill_identity_form(self, identity):
        self.identity_entry.delete(0, "end")
        if identity:
            self.identity_entry.insert(0, identity["name"])
            self.profile_label.configure(text="Edge profile: " + os.path.join(
                profiles_folder(self.environ), identity["profile"]))
        else:
            self.profile_label.configure(text="")

    def _on_identity_chosen(self, _event=None):
        chosen = self.identity_list.curselection()
        if chosen:
            self.current_identity = self.identity_rows[chosen[0]]
            self._fill_identity_form(self.current_identity)

    def new_identity(self):
        self.current_identity = None
        self.identity_list.selection_clear(0, "end")
        self._fill_identity_form(None)
        self.identity_entry.focus_set()

    def save_identity(self):
        name = self.identity_entry.get().strip()
        try:
            if self.current_identity is None:
                done, identity_id = self.attempt(self.store.add_identity, name)
            else:
                identity_id = self.current_identity["id"]
                done, _ = self.attempt(self.store.rename_identity, identity_id,
                                        self.current_identity["version"], name)
        except ChangedMeanwhile as changed:
            self.current_identity = changed.newer
            self.reload()
            self._fill_identity_form(changed.newer)
            messagebox.showwarning(APP_NAME, "The identity was changed in another window, so "
                                   "your edit was not saved. The form shows it as it is now.",
                                   parent=self.root)
            return
        if done:
            self.current_identity = self.store.identity(identity_id)
            self.reload()
            self.activity.set(f"Saved the identity \u201c{name}\u201d.")

    def delete_identity(self):
        if self.current_identity is None:
            return
        name = self.current_identity["name"]
        if not messagebox.askyesno(APP_NAME, f"Delete the identity \u201c{name}\u201d? Its Edge "
                                   f"profile folder stays on this computer.", parent=self.root):
            return
        try:
            done, _ = self.attempt(self.store.delete_identity, self.current_identity["id"],
                                    self.current_identity["version"])
        except ChangedMeanwhile:
            done = True  # deleted or renamed elsewhere; the reload shows which
        if done:
            self.current_identity = None
            self._fill_identity_form(None)
            self.reload()

    # Schedules

    def add_schedule(self):
        def add():
            chosen = self.schedule_campaign.current()
            if chosen < 0:
                raise ValueError("Choose the campaign to schedule.")
            start = parse_local(self.schedule_date.get(), self.schedule_time.get())
            repeat = self.schedule_repeat.get()
            due = first_due(start, repeat, self.clock(), self.zone)
            self.store.add_schedule(self.campaign_rows[chosen]["id"], repeat, start, due)
            return due

        done, due = self.attempt(add)
        if done:
            self.reload()
            self.activity.set(f"Scheduled; next due {shown_local(due, self.zone)}.")

    def _chosen_schedule(self):
        chosen = self.schedule_tree.selection()
        for row in self.schedule_rows:
            if chosen and str(row["id"]) == chosen[0]:
                return row
        messagebox.showinfo(APP_NAME, "Choose a schedule in the list first.", parent=self.root)
        return None

    def _advance(self, row):
        """Move a due schedule on to its next time after now; a one-off is done."""
        start = datetime.datetime.strptime(row["start_local"], LOCAL_FORMAT)
        with contextlib.suppress(ChangedMeanwhile):  # another window dealt with it already
            self.store.set_next_due(row["id"], row["version"],
                                    next_due(start, row["repeat"], self.clock(), self.zone))

    def skip_due(self):
        row = self._chosen_schedule()
        if row is not None and row in due_schedules(self.schedule_rows, self.clock()):
            self.attempt(self._advance, row)
            self.reload()

    def delete_schedule(self):
        row = self._chosen_schedule()
        if row is None or not messagebox.askyesno(
                APP_NAME, f"Delete the schedule of \u201c{row['title']}\u201d?", parent=self.root):
            return
        with contextlib.suppress(ChangedMeanwhile):
            self.attempt(self.store.delete_schedule, row["id"], row["version"])
        self.reload()

    # Posting

    def start_posting_run(self):
        if self.panel is not None and self.panel.open:
            self.panel.top.lift()
            self.activity.set("A posting run is open already; finish it first.")
            return
        if self.tabs.index("current") == SCHEDULE_TAB:
            row = self._chosen_schedule()
            if row is None:
                return
            campaign = self.store.campaign(row["campaign_id"])
            if campaign is None:
                self.reload()  # deleted in another window, its schedules with it
                return
        else:
            self.tabs.select(CAMPAIGNS_TAB)
            campaign = self.save_campaign()  # what is on screen is what gets posted
            row = None
        if campaign is None:
            return
        identity = campaign["identity_id"] and self.store.identity(campaign["identity_id"])
        if not identity:
            messagebox.showerror(APP_NAME, f"\u201c{campaign['title']}\u201d has no identity to "
                                 "post as. Add one on the Identities tab if there is none, "
                                 "choose it under \u201cPosts as\u201d, and start again.",
                                 parent=self.root)
            return
        profile = os.path.join(profiles_folder(self.environ), identity["profile"])
        done, run_id = self.attempt(self._begin_run, campaign, identity, profile)
        if not done:
            return
        if row is not None and row in due_schedules(self.schedule_rows, self.clock()):
            self.attempt(self._advance, row)
            self.reload()
        self.root.clipboard_clear()
        self.root.clipboard_append(campaign["message"])
        self.panel = PostingPanel(self, run_id, campaign, identity["name"], profile)
        self.activity.set(f"Posting \u201c{campaign['title']}\u201d: the message is on the "
                          "clipboard.")

    def _begin_run(self, campaign, identity, profile):
        os.makedirs(profile, exist_ok=True)
        return self.store.start_run(campaign, identity["name"], self.clock())

    # Reports

    def _report_filter(self):
        title = self.report_campaign.get()
        since, until = date_span(self.report_dates[0].get(), self.report_dates[1].get(), self.zone)
        return (None if title in ("", ALL_CAMPAIGNS) else title), since, until

    def show_reports(self, quiet=False):
        """Show the history as filtered; return its rows, or None when a date
        in the filter is wrong, which is said unless quiet (a refresh)."""
        try:
            rows = report_rows(self.store.history(*self._report_filter()), self.zone)
        except ValueError as error:
            if not quiet:
                messagebox.showerror(APP_NAME, str(error), parent=self.root)
            return None
        self.report_tree.delete(*self.report_tree.get_children())
        for values in rows:
            self.report_tree.insert("", "end", values=values)
        return rows

    def export_reports(self):
        rows = self.show_reports()
        if rows is None:
            return
        path = filedialog.asksaveasfilename(
            parent=self.root, title="Export the history", defaultextension=".csv",
            initialfile="posting-history.csv", filetypes=(("CSV files", "*.csv"),))
        if path:
            done, _ = self.attempt(export_csv, path, rows)
            if done:
                self.activity.set(f"Exported {len(rows)} row(s) to {path}.")

    # Keys and closing

    def _on_tab(self, campaigns, identities):
        """The action for the tab in front, or None on the tabs without a form."""
        return {CAMPAIGNS_TAB: campaigns, IDENTITIES_TAB: identities}.get(self.tabs.index("current"))

    def new(self):
        action = self._on_tab(self.new_campaign, self.new_identity)
        if action is None:
            self.tabs.select(CAMPAIGNS_TAB)
            action = self.new_campaign
        action()

    def save(self):
        action = self._on_tab(self.save_campaign, self.save_identity)
        if action:
            action()

    def delete(self):
        {CAMPAIGNS_TAB: self.delete_campaign, IDENTITIES_TAB: self.delete_identity,
         SCHEDULE_TAB: self.delete_schedule}.get(self.tabs.index("current"), lambda: None)()

    def close(self):
        if not self._may_discard():
            return
        if self.panel is not None and self.panel.open and not messagebox.askokcancel(
                APP_NAME, "A posting run is open. Finish it and quit? Edge closes too.",
                parent=self.root):
            return
        self.shut_down()

    def shut_down(self):
        if self.panel is not None and self.panel.open:
            self.panel.finish()
        self.root.after_cancel(self.tick_job)
        self.store.close()
        self.root.destroy()


class PostingPanel:
    """The posting run: lists the targets and records what the user marks."""

    def __init__(self, window, run_id, campaign, identity_name, profile):
        self.window, self.store, self.run_id = window, window.store, run_id
        self.targets, self.outcomes = campaign["targets"], ["waiting"] * len(campaign["targets"])
        self.message, self.open, self.events = campaign["message"], True, queue.Queue()
        self.top = tk.Toplevel(window.root)
        self.top.title(f"Posting run: {campaign['title']}")
        self.top.minsize(*(round(length * window.scale) for length in PANEL_MIN_SIZE))
        self.top.protocol("WM_DELETE_WINDOW", self.finish)
        body = ttk.Frame(self.top, padding=8)
        body.pack(fill="both", expand=True)
        wrapping_label(body, text=(
            f"Posting \u201c{campaign['title']}\u201d as {identity_name}. Edge opens each "
            "target; the message is on the clipboard. In each tab, paste the message and post "
            "it yourself, then mark the target here.")).pack(side="top", fill="x")
        self.problem = tk.StringVar()
        wrapping_label(body, textvariable=self.problem, foreground="#a00000").pack(
            side="top", fill="x")
        row = button_row(body, (
            ("Posted", lambda: self.mark("posted")), ("Skipped", lambda: self.mark("skipped")),
            ("Copy message again", self.copy_message), ("Finish run", self.finish)))
        row.pack(side="bottom", fill="x")
        frame, self.tree = tree_view(body, ("Target", "Status", "Detail"), (260, 90, 200))
        frame.pack(fill="both", expand=True, pady=(6, 0))
        for position, url in enumerate(self.targets):
            self.tree.insert("", "end", iid=str(position), values=(url, "Waiting", ""))
        self.session = PostingSession(profile, self.targets, self.events)
        self.session.start()
        self.poll_job = self.top.after(POLL_MS, self._poll)

    def _record(self, position, outcome, detail=""):
        self.outcomes[position] = outcome
        self.tree.item(str(position), values=(self.targets[position], OUTCOME_LABELS[outcome],
                                              detail))
        self.window.attempt(self.store.set_outcome, self.run_id, position, outcome, detail)

    def _poll(self):
        while not self.events.empty():  # only this thread takes from the queue
            kind, position, text = self.events.get_nowait()
            if kind in ("opened", "failed"):
                self._record(position, kind, text)
                continue
            for waiting, outcome in enumerate(self.outcomes):
                if outcome == "waiting":
                    self._record(waiting, "failed", EDGE_CLOSED if kind == "closed" else text)
            self.problem.set(text if kind == "error" else
                             "Edge was closed. Mark what you posted, then finish the run.")
        self.poll_job = self.top.after(POLL_MS, self._poll)

    def mark(self, outcome):
        chosen = [int(iid) for iid in self.tree.selection()]
        if not chosen:
            # Without a choice, the first target not yet marked.
            chosen = [position for position, done in enumerate(self.outcomes)
                      if done in ("waiting", "opened")][:1]
        for position in chosen:
            self._record(position, outcome)
        self.window.show_reports(quiet=True)

    def copy_message(self):
        self.top.clipboard_clear()
        self.top.clipboard_append(self.message)

    def finish(self):
        self.session.finish()
        for position, outcome in enumerate(self.outcomes):
            if outcome in ("waiting", "opened"):
                self._record(position, "unmarked")
        self.open = False
        self.top.after_cancel(self.poll_job)
        self.top.destroy()
        self.window.show_reports(quiet=True)
        self.window.activity.set("The posting run is finished; see it on the Reports tab.")


# ------------------------------------------------------------------ start-up

def make_dpi_aware():
    """Without this, Windows scales the window as a bitmap and blurs it."""
    if sys.platform != "win32":
        return
    import ctypes
    try:
        ctypes.windll.shcore.SetProcessDpiAwareness(1)  # Windows 8.1 and later
    except (AttributeError, OSError):
        with contextlib.suppress(AttributeError, OSError):
            ctypes.windll.user32.SetProcessDPIAware()


def log_error(folder, text):
    """Append text to the log beside the data; return the log's path."""
    for place in (folder, tempfile.gettempdir()):
        path = os.path.join(place, LOG_FILE_NAME)
        try:
            os.makedirs(place, exist_ok=True)
            with open(path, "a", encoding="utf-8", errors="backslashreplace") as stream:
                stream.write(f"{datetime.datetime.now().isoformat(timespec='seconds')} {text}\n")
            return path
        except OSError:
            continue
    return None


def report_failure(root, folder, what, error):
    """pythonw has no console: a failure goes to a message box and the log."""
    log = log_error(folder, "".join(traceback.format_exception(error)))
    where = f"\n\nThe details are in {log}." if log else ""
    messagebox.showerror(APP_NAME, f"{what}: {type(error).__name__}: {error}{where}", parent=root)


def main():
    make_dpi_aware()
    folder = data_folder()
    try:
        root = tk.Tk()
    except tk.TclError as error:  # no window at all: the log is all there is
        log_error(folder, "".join(traceback.format_exception(error)))
        raise
    root.report_callback_exception = lambda kind, error, trace: report_failure(
        root, folder, "Unexpected error", error)
    try:
        PosterWindow(root, folder)
    except Exception as error:
        root.withdraw()
        report_failure(root, folder, "The program could not start", error)
        root.destroy()
        return
    root.mainloop()


if __name__ == "__main__":
    main()
