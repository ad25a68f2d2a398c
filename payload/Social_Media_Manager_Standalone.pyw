"""Quorvanta Social Media Poster: plans posts to Facebook Pages, profiles and
groups, and opens their targets in Microsoft Edge so that the user can post
each one by hand.

Read from the top down, in layers: storage (SQLite), the rules of schedules,
posting through Edge, reports, and the window, which only calls the layers above it."""

import collections
import contextlib
import csv
import datetime
import functools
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
import time
import tkinter as tk
import tkinter.font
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
BACKUP_DELAY_MS = 2000  # from start-up to the day's backup
CHART_WEEKS = 12  # the chart's weeks when the filter gives no first day
EXPORT_POLL_MS = 200
REFRESH_MS = 2000
# Window sizes in pixels at 96 dots per inch, scaled to the screen.
MIN_SIZE, WINDOW_SIZE = (820, 560), (980, 680)
PANEL_MIN_SIZE = (480, 300)
FRAME_SIZE = (16, 70)  # what a window has beside its inside: borders, title bar, menu bar
PANEL_ALLOWANCE = 48  # room left for a taskbar or panel where the system does not say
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
# Each step takes a file from user_version n to n + 1; a new file is made with
# SCHEMA and then stepped up like an old one, so both end the same.
# Each list in the window shows a group of tables; a counter per group, kept by
# triggers, tells a window which lists another window changed, so it rereads
# only those and never the whole history for a change elsewhere.
# Lists that show only campaigns' titles follow "campaign titles", which an
# edit of a message leaves alone.
COUNTED_CHANGES = (  # (table, the change, the group it counts for)
    *((table, action, group) for table, group in (
        ("identities", "identities"), ("campaigns", "campaigns"), ("schedules", "schedules"),
        ("runs", "runs"), ("run_targets", "runs")) for action in ("INSERT", "UPDATE", "DELETE")),
    *(("campaigns", action, "campaign_titles") for action in ("INSERT", "UPDATE OF title",
                                                              "DELETE")))
def column_changed(action):
    """For "UPDATE OF column": a trigger's condition that the value changed,
    since SQLite runs it whenever the statement sets the column."""
    column = action.split()[-1] if action.startswith("UPDATE OF") else None
    return f"WHEN old.{column} IS NOT new.{column}" if column else ""


CHANGE_COUNTING = (
    "CREATE TABLE change_counts (name TEXT PRIMARY KEY, counter INTEGER NOT NULL DEFAULT 0)",
    "INSERT INTO change_counts (name) VALUES "
    + ", ".join(f"('{group}')" for group in sorted({group for *_, group in COUNTED_CHANGES})),
    *(f"CREATE TRIGGER {table}_{action.split()[0].lower()}_{group}_counted AFTER {action} "
      f"ON {table} {column_changed(action)} BEGIN "
      f"UPDATE change_counts SET counter = counter + 1 WHERE name = '{group}'; END"
      for table, action, group in COUNTED_CHANGES))
# Every query the window runs on the history finds its rows through an index,
# so it costs the same with ten runs or a hundred thousand.
HISTORY_INDEXES = (
    "CREATE INDEX runs_by_time ON runs (started_utc, id)",
    "CREATE INDEX runs_by_campaign ON runs (campaign_id, campaign_title, started_utc, id)",
    "CREATE INDEX runs_by_identity ON runs (identity_id)",
    "CREATE INDEX runs_running ON runs (state) WHERE state = 'running'",
    "CREATE INDEX campaigns_by_identity ON campaigns (identity_id)",
    "CREATE INDEX schedules_by_campaign ON schedules (campaign_id)",
)
MIGRATIONS = {
    1: ("ALTER TABLE runs ADD COLUMN state TEXT NOT NULL "
        "DEFAULT 'ended'",  # or running, interrupted, not_started
        "ALTER TABLE runs ADD COLUMN problem TEXT NOT NULL DEFAULT ''",  # why it did not start
        "ALTER TABLE runs ADD COLUMN identity_id INTEGER "
        "REFERENCES identities (id) ON DELETE SET NULL",
        "ALTER TABLE runs ADD COLUMN message TEXT",  # what the run posts, kept to continue it
        "ALTER TABLE runs ADD COLUMN owner TEXT",  # the lock file of the program showing it
        "PRAGMA user_version = 2"),
    2: (*CHANGE_COUNTING, *HISTORY_INDEXES, "PRAGMA user_version = 3"),
}
SCHEMA_VERSION = 3
DAMAGE_CODES = {11, 26}  # SQLITE_CORRUPT, SQLITE_NOTADB
# Text damaged outside the program must not stop it from starting; a partial of
# str decodes in C, which matters over thousands of rows.
TEXT_FACTORY = functools.partial(str, encoding="utf-8", errors="replace")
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
        counts = self.change_counts()
        with contextlib.closing(open_read_only(path)) as source:
            source.backup(self.db)
        with self._change() as db:
            # The backup's own counters may equal what another window saw last.
            self._migrate()
            db.executemany("UPDATE change_counts SET counter = ? WHERE name = ?",
                           [(counter + 1, name) for name, counter in counts.items()])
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
        titles changed, since several lists ask at once; not to be changed."""
        counter = self.change_counts()["campaign_titles"]
        if self._titles is None or self._titles[0] != counter:
            cursor = self.db.cursor()
            cursor.row_factory = None  # plain tuples
            self._titles = (counter, cursor.execute(
                "SELECT id, title FROM campaigns ORDER BY title COLLATE NOCASE, id").fetchall())
        return self._titles[1]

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
        return self._choices[2]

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


def run_conditions(campaign=None, since=None, until=None):
    """The SQL conditions on runs, and their parameters, for a campaign key
    from report_campaigns and UTC bounds of the start. Only the conditions asked
    for go into the SQL, so that SQLite finds the runs through an index."""
    conditions, values = [], {}
    if campaign is not None:
        values["campaign_id"], values["title"] = campaign
        conditions.append("runs.campaign_id = :campaign_id" if campaign[0] is not None else
                          "runs.campaign_id IS NULL AND runs.campaign_title = :title")
    for name, bound, condition in (("since", since, "runs.started_utc >= :since"),
                                   ("until", until, "runs.started_utc < :until")):
        if bound is not None:
            conditions.append(condition)
            values[name] = utc_text(bound)
    return conditions, values


def history_query(campaign=None, since=None, until=None, after=None, runs=None):
    """The SQL and its parameters for every target of the runs that match,
    newest run first: campaign a key from report_campaigns (the campaign itself,
    so two of one title stay apart), since and until UTC instants bounding the
    start, after the (started_utc, run id) of the last run shown before, and
    runs how many runs at most (None: all)."""
    conditions, values = run_conditions(campaign, since, until)
    if after is not None:
        conditions.append("(runs.started_utc, runs.id) < (:started, :run_id)")
        values["started"], values["run_id"] = after
    values["runs"] = -1 if runs is None else runs
    return (
        "SELECT page.id AS run_id, page.started_utc, page.campaign_title, "
        "page.identity_name, run_targets.position, coalesce(run_targets.url, '') AS url, "
        "coalesce(run_targets.outcome, page.state) AS outcome, "
        "coalesce(run_targets.detail, page.problem) AS detail "
        "FROM (SELECT * FROM runs " + ("WHERE " + " AND ".join(conditions) if conditions else "")
        + " ORDER BY runs.started_utc DESC, runs.id DESC LIMIT :runs) AS page "
        "LEFT JOIN run_targets ON run_targets.run_id = page.id "
        "ORDER BY page.started_utc DESC, page.id DESC, run_targets.position", values)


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


def schedule_start(row):
    # fromisoformat reads LOCAL_FORMAT, many times faster than strptime.
    return datetime.datetime.fromisoformat(row["start_local"])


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


# campaign: title, message and targets as the run posts them; outcomes: each
# target's outcome so far; lock: the RunLock held while the run is shown.
Run = collections.namedtuple("Run", "run_id campaign identity_name profile outcomes lock")
DONE_OUTCOMES = ("posted", "skipped")  # never opened again in their run


def running_folder(environ=None):
    """Lock files of the runs shown now; local, like the profiles, never synced."""
    return os.path.join(os.path.dirname(profiles_folder(environ)), "running")


class RunLock:
    """A lock file held by the program that shows a run. The system frees it
    when that program ends however it ends, so a run marked running whose lock
    is free was cut off (the program killed, the computer restarted)."""

    def __init__(self, folder, owner):
        self.owner, self.path = owner, os.path.join(folder, owner + ".lock")
        os.makedirs(folder, exist_ok=True)
        self.descriptor = os.open(self.path, os.O_RDWR | os.O_CREAT)
        try:
            if sys.platform == "win32":
                import msvcrt
                msvcrt.locking(self.descriptor, msvcrt.LK_NBLCK, 1)
            else:
                import fcntl
                fcntl.flock(self.descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(self.descriptor)
            raise

    @classmethod
    def is_held(cls, folder, owner):
        try:
            cls(folder, owner).release()
        except OSError:
            return True
        return False

    def release(self):
        if self.descriptor is not None:
            os.close(self.descriptor)
            self.descriptor = None
            with contextlib.suppress(OSError):  # another program may hold it open meanwhile
                os.remove(self.path)

# Calendar weeks run from Monday to Sunday in local time.

def week_start(day):
    """The Monday of the week that holds the date day."""
    return day - datetime.timedelta(days=day.weekday())


def week_span(monday, zone=None):
    """The UTC span of the local week that begins on the date monday."""
    midnight = datetime.datetime.combine(monday, datetime.time())
    return wall_to_utc(midnight, zone), wall_to_utc(midnight + 7 * ONE_DAY, zone)


def occurrences(schedules, start_utc, end_utc, zone=None):
    """Every time the schedules fall due from start_utc up to end_utc, as
    (instant, schedule row) in time order. Each one is what next_due gives
    after the one before, so they are exactly the times that fall due."""
    found = []
    for row in schedules:
        after = start_utc - datetime.timedelta(microseconds=1)
        while (due := next_due(schedule_start(row), row["repeat"], after, zone)) \
                and due < end_utc:
            found.append((due, row))
            after = due
    return sorted(found, key=lambda item: (item[0], item[1]["id"]))


def occurrence_state(due, row, now, zone=None):
    """"done" before the schedule's next time (posted, skipped or passed over),
    "coming" when still ahead; of those whose time has come and that wait for
    a run, the latest is "due" and the earlier, missed ones are "overdue"."""
    waiting_since = row["next_due_utc"] and utc_from_text(row["next_due_utc"])
    if not waiting_since or due < waiting_since:
        return "done"
    if due > now:
        return "coming"
    later = next_due(schedule_start(row), row["repeat"], due, zone)
    return "due" if later is None or later > now else "overdue"


CalendarEntry = collections.namedtuple("CalendarEntry", "due_utc schedule state")
CHART_OUTCOMES = ("posted", "skipped", "failed")


def weekly_counts(quarters, span, zone=None):
    """Targets per local week, as [(Monday, Counter of outcomes)] for every
    week from the first to the last, empty ones included. quarters holds
    (UTC quarter hour, outcome, count): every zone's offset is whole quarter
    hours, so each quarter hour lies in one local week. An open end of span
    (a pair of UTC instants or None) ends at the first or last week counted."""
    weeks = collections.defaultdict(collections.Counter)
    for quarter, outcome, count in quarters:
        moment = datetime.datetime.fromisoformat(quarter).replace(tzinfo=UTC)
        weeks[week_start(local_wall(moment, zone).date())][outcome] += count
    since, until = span
    first = week_start(local_wall(since, zone).date()) if since else min(weeks, default=None)
    last = (week_start(local_wall(until - ONE_SECOND, zone).date()) if until
            else max(weeks, default=None))
    if first is None or last is None or first > last:
        return []
    count = (last - first).days // 7 + 1
    return [(monday, weeks.get(monday, collections.Counter()))
            for monday in (first + datetime.timedelta(weeks=index) for index in range(count))]




class Planner:
    """The rules between the store and the window, with no Tk: schedules,
    the beginning of a posting run and the report filter. A refusal is a
    ValueError whose text tells the user why."""

    def __init__(self, store, environ=None, zone=None, clock=utc_now):
        self.store, self.environ, self.zone, self.clock = store, environ, zone, clock
        self.announced = set()  # (schedule id, due time) already told of

    # Schedules

    def add_schedule(self, campaign_id, date_text, time_text, repeat):
        """Schedule a campaign from the form's fields; return the first time due."""
        if campaign_id is None:
            raise ValueError("Choose the campaign to schedule.")
        if repeat not in REPEATS:
            raise ValueError("Choose how often it repeats: " + ", ".join(REPEATS) + ".")
        start = parse_local(date_text, time_text)
        due = first_due(start, repeat, self.clock(), self.zone)
        try:
            self.store.add_schedule(campaign_id, repeat, start, due)
        except sqlite3.IntegrityError:
            raise ValueError("That campaign was deleted in another window meanwhile.") from None
        return due

    def is_due(self, row):
        return bool(row["next_due_utc"]) and utc_from_text(row["next_due_utc"]) <= self.clock()

    def due(self, schedules):
        return [row for row in schedules if self.is_due(row)]

    def newly_due(self, schedules):
        """The due schedules not told of before; from now on they count as told."""
        fresh = [row for row in self.due(schedules)
                 if (row["id"], row["next_due_utc"]) not in self.announced]
        self.announced |= {(row["id"], row["next_due_utc"]) for row in fresh}
        return fresh

    def advance(self, row):
        """Move a due schedule on to its next time after now; a one-off is done."""
        with contextlib.suppress(ChangedMeanwhile):  # another window dealt with it already
            self.store.set_next_due(row["id"], row["version"], next_due(
                schedule_start(row), row["repeat"], self.clock(), self.zone))

    def skip(self, row):
        if not self.is_due(row):
            raise ValueError(f"\u201c{row['title']}\u201d is not due now, so there is "
                             "nothing to skip.")
        self.advance(row)

    def due_text(self, row):
        return (f"\u201c{row['title']}\u201d at "
                f"{shown_local(utc_from_text(row['next_due_utc']), self.zone)}")

    # Posting runs

    def begin_run(self, campaign_id, schedule=None):
        """Record a run of the campaign as it is stored; a due schedule it came
        from moves on to its next time."""
        campaign = self.store.campaign(campaign_id)
        if campaign is None:
            raise ValueError("This campaign was deleted in another window, and its "
                             "schedules with it.")
        identity = campaign["identity_id"] and self.store.identity(campaign["identity_id"])
        if not identity:
            raise ValueError(f"\u201c{campaign['title']}\u201d has no identity to post as. "
                             "Add one on the Identities tab if there is none, choose it "
                             "under \u201cPosts as\u201d, and start again.")
        profile = self._profile(identity)
        lock = self._new_lock()
        try:
            run_id = self.store.start_run(campaign, identity["name"], self.clock(),
                                          identity["id"], lock.owner)
        except BaseException:
            lock.release()
            raise
        if schedule is not None and self.is_due(schedule):
            self.advance(schedule)
        return Run(run_id, campaign, identity["name"], profile,
                   ["waiting"] * len(campaign["targets"]), lock)

    def continue_run(self, run_id):
        """Show an ended or interrupted run again, to open what is not yet
        marked Posted or Skipped, with the message and identity it had."""
        run = self.store.run(run_id)
        if run is None:
            raise ValueError("This run is no longer in the history.")
        if run["state"] == "not_started":
            raise ValueError("This run never started, so there is nothing to continue. "
                             "Start a new run of the campaign instead.")
        identity = run["identity_id"] and self.store.identity(run["identity_id"])
        if run["message"] is None or not identity:
            raise ValueError("This run cannot be continued: it was made by an earlier version "
                             "of the program, or the identity it posted as was deleted. "
                             "Start a new run of the campaign instead.")
        targets = self.store.run_targets(run_id)
        if all(row["outcome"] in DONE_OUTCOMES for row in targets):
            raise ValueError("Every target of this run is marked Posted or Skipped already.")
        profile = self._profile(identity)
        lock = self._new_lock()
        if not self.store.reopen_run(run_id, lock.owner):
            lock.release()
            raise ValueError("This run is open in another window of the program. "
                             "Continue it there, or finish it there first.")
        campaign = {"id": run["campaign_id"], "title": run["campaign_title"],
                    "message": run["message"], "targets": [row["url"] for row in targets]}
        return Run(run_id, campaign, identity["name"], profile,
                   [row["outcome"] for row in targets], lock)

    def end_run(self, run, marks):
        try:
            self.store.end_run(run.run_id, marks)
        finally:
            run.lock.release()

    def interrupt_cut_off_runs(self):
        """Runs still marked running whose program is gone become interrupted;
        returns how many."""
        folder = running_folder(self.environ)
        cut_off = [row["id"] for row in self.store.running_runs()
                   if not (row["owner"] and RunLock.is_held(folder, row["owner"]))]
        for run_id in cut_off:
            self.store.interrupt_run(run_id)
        return len(cut_off)

    def _profile(self, identity):
        profile = os.path.join(profiles_folder(self.environ), identity["profile"])
        os.makedirs(profile, exist_ok=True)
        return profile

    def _new_lock(self):
        return RunLock(running_folder(self.environ), uuid.uuid4().hex)

    # Reports

    def history(self, campaign, first_text, last_text, after=None, runs=None):
        """The history as the Reports filter asks: campaign a key from
        store.report_campaigns() or None for all, the dates as typed; after and
        runs page through it as history_query says."""
        since, until = date_span(first_text, last_text, self.zone)
        return self.store.history(campaign, since, until, after, runs)

    def weekly_outcomes(self, campaign, first_text, last_text):
        """The chart of the Reports filter: targets posted, skipped and failed
        per local week, as weekly_counts gives them. Without a first day it
        shows the last weeks up to the last day (or now), so that the chart
        of years of history stays instant."""
        since, until = date_span(first_text, last_text, self.zone)
        if since is None:
            last_monday = week_start(local_wall(until or self.clock(), self.zone).date())
            since = week_span(last_monday - (CHART_WEEKS - 1) * 7 * ONE_DAY, self.zone)[0]
            until = until or week_span(last_monday, self.zone)[1]
        span = (since, until)
        return weekly_counts(self.store.weekly_outcomes(campaign, *span), span, self.zone)

    # The calendar

    def this_week(self):
        return week_start(local_wall(self.clock(), self.zone).date())

    def week(self, monday):
        """The schedules' times in the local week from the date monday, as
        CalendarEntry in time order."""
        now = self.clock()
        start, end = week_span(monday, self.zone)
        last_day = datetime.datetime.combine(monday + 7 * ONE_DAY, datetime.time())
        # A schedule that begins after the week has no time in it.
        schedules = [row for row in self.store.schedules() if schedule_start(row) < last_day]
        return [CalendarEntry(due, row, occurrence_state(due, row, now, self.zone))
                for due, row in occurrences(schedules, start, end, self.zone)]


# ------------------------------------------------------------------ posting
#
# Assisted posting: Edge opens each target of a campaign, the message is on the
# clipboard, and the user pastes and posts by hand. Nothing here presses a
# site's Post button.

PLAYWRIGHT_MISSING = ("Playwright, which opens Edge for this program, is not installed. "
                      "Run the installer again to install Playwright.")
EDGE_MISSING = ("Microsoft Edge was not found on this computer. Install Microsoft Edge "
                "from microsoft.com/edge, then start the posting run again.")
EDGE_IN_USE = ("Edge is already open for {identity}. Finish that run or close that Edge "
               "window first.")
EDGE_NOT_OPENED = "Edge could not be opened. The details are in the log file beside the data."
EDGE_CLOSED = ("Edge was closed, so the run stopped. Mark what you posted; Continue run "
               "opens Edge again for the targets not marked Posted or Skipped.")
EDGE_STOPPED = ("Edge stopped unexpectedly, so the run stopped. The details are in the log "
                "file beside the data; Continue run opens Edge again.")
NOT_OPENED_DETAIL = "Edge was closed"  # shown after the outcome: "Not opened: Edge was closed"
LOAD_TIMEOUT = "The page did not load within {seconds:g} seconds."
TAB_CLOSED = "Its tab was closed before the page loaded."
LOAD_FAILED = "The page could not be opened. The details are in the log file beside the data."
LOAD_FAILURES = (  # Chromium's error code, and what it means to the user
    ("ERR_NAME_NOT_RESOLVED", "The address was not found. Check it for a typing error."),
    ("ERR_CONNECTION_REFUSED", "The site refused the connection. Try again later."),
    ("ERR_INTERNET_DISCONNECTED", "There is no internet connection. Connect, then open "
                                  "the target again."),
)
OUTCOME_LABELS = {"waiting": "Waiting", "opened": "Opened", "failed": "Failed to open",
                  "posted": "Posted", "skipped": "Skipped", "unmarked": "Not marked",
                  "not_opened": "Not opened", "interrupted": "Interrupted",
                  "not_started": "Not started"}
PAGES_AT_ONCE = 4
BATCH_SIZE = 10  # more targets than this open a batch at a time, when the user asks
LOAD_LIMIT_SECONDS = 30
PUMP_MS = 100  # how long the session lets Playwright deliver events between its checks
# Starts the page loading and returns before it does, so loads run side by side;
# each load is followed through its page's events.
NAVIGATE = "url => { setTimeout(() => { window.location.href = url; }, 0); }"
ERROR_PAGE = "chrome-error://"  # where Chromium shows a page that failed
FACEBOOK_POST_LIMIT = 63206  # characters Facebook takes in one post


def message_length(message):
    """The message's length against Facebook's limit; True with it when over."""
    if len(message) > FACEBOOK_POST_LIMIT:
        return (f"{len(message):,} characters: more than the {FACEBOOK_POST_LIMIT:,} Facebook "
                "takes in one post. Shorten the message."), True
    return f"{len(message):,} of {FACEBOOK_POST_LIMIT:,} characters", False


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


def load_failure(text):
    """The user's words for Chromium's reason a page did not load."""
    return next((words for code, words in LOAD_FAILURES if code in text), LOAD_FAILED)


def _load_playwright():
    from playwright.sync_api import Error, TimeoutError, sync_playwright
    return sync_playwright, Error, TimeoutError


class Load:
    """One target on its way into a tab; `result` is (kind, text) once known."""

    def __init__(self, deadline):
        self.deadline, self.result = deadline, None


_sessions_by_profile = {}  # the newest session of each profile; used by the window's thread


class PostingSession(threading.Thread):
    """Opens a run's targets in the identity's Edge profile, a few side by side,
    and keeps Edge open until the user closes it or the run is finished.

    Playwright's sync API belongs to the thread that started it, so every call
    happens on this thread; the window asks through `open` and `finish`.
    Reports go to the window through `events` as (kind, position, text):
    "opened"; "failed" with why in the user's words; "not_opened" (Edge was
    closed first); "closed", the session's end when the user closed Edge; and
    "not_started" with why Edge could not be opened. Playwright's own texts go
    to `log`, never to the user."""

    def __init__(self, profile, identity_name, urls, events, log,
                 load_playwright=_load_playwright):
        super().__init__(name="posting-session", daemon=True)
        self.profile, self.identity_name, self.urls = profile, identity_name, list(urls)
        self.events, self.log, self._load_playwright = events, log, load_playwright
        self.load_seconds = LOAD_LIMIT_SECONDS
        self.requests, self.finished = queue.Queue(), threading.Event()
        self.queued, self.loading, self.pages = collections.deque(), {}, {}
        self.edge_closed = False
        # Edge lets one program at a time use a profile: a run of the same identity
        # waits until the one before has closed its Edge.
        self.previous = _sessions_by_profile.get(profile)
        _sessions_by_profile[profile] = self

    def open(self, positions):
        """Ask for targets to be opened, from any thread."""
        self.requests.put(list(positions))

    def finish(self):
        """Close Edge, even while pages load, and end the thread."""
        self.finished.set()

    def run(self):
        if self.previous is not None:
            self.previous.join()
        if self.finished.is_set():
            return
        try:
            sync_playwright, error_type, timeout_type = self._load_playwright()
        except ImportError:
            self.events.put(("not_started", None, PLAYWRIGHT_MISSING))
            return
        try:
            with sync_playwright() as playwright:
                try:
                    context = playwright.chromium.launch_persistent_context(
                        user_data_dir=self.profile, channel="msedge", headless=False,
                        no_viewport=True)  # pages follow the window's size
                except error_type as error:
                    self.log(f"Edge could not be opened: {error}")
                    self.events.put(("not_started", None, self._launch_problem(error)))
                    return
                try:
                    self._drive(context, error_type, timeout_type)
                finally:
                    # Also after the user closed every window: the browser may live on
                    # without one and would keep the profile.
                    with contextlib.suppress(error_type):
                        context.close()
        except Exception:  # any failure must reach the user, not a console
            self.log(f"Edge stopped: {traceback.format_exc()}")
            self._end_early(EDGE_STOPPED)

    def _launch_problem(self, error):
        text = str(error)
        if "msedge" in text and "not found" in text:
            return EDGE_MISSING
        if "existing browser session" in text or "already in use" in text:
            return EDGE_IN_USE.format(identity=self.identity_name)
        return EDGE_NOT_OPENED

    def _drive(self, context, error_type, timeout_type):
        context.on("close", lambda *_: self._on_context_closed())
        # A persistent context may outlive its last window, so the pages tell
        # when the user has closed Edge: none is left.
        context.on("page", lambda page: page.on("close", lambda *_: self._on_page_closed(
            context)))
        spare = list(context.pages)  # the blank tab Edge opens with
        for page in spare:
            page.on("close", lambda *_: self._on_page_closed(context))
        while not self.finished.is_set():
            self._take_requests()
            self._start_loads(context, spare, error_type, timeout_type)
            self._pump(context, error_type, timeout_type)
            if self.edge_closed:
                self._end_early(EDGE_CLOSED)
                return
            self._report_loads()

    def _on_context_closed(self):
        self.edge_closed = True

    def _on_page_closed(self, context):
        if not context.pages:
            self.edge_closed = True

    def _take_requests(self):
        with contextlib.suppress(queue.Empty):
            while True:
                for position in self.requests.get_nowait():
                    if position not in self.queued and position not in self.loading:
                        self.queued.append(position)

    def _start_loads(self, context, spare, error_type, timeout_type):
        while self.queued and len(self.loading) < PAGES_AT_ONCE and not self.edge_closed:
            position = self.queued[0]
            url = self.urls[position]
            try:
                check_target(url)  # the stored addresses were checked, but Edge gets nothing else
                page = self._page_for(position, context, spare)
                if self.edge_closed:  # closed while the tab was asked for: it stays blank
                    return
                page.evaluate(NAVIGATE, url)
            except ValueError as error:
                self.events.put(("failed", self.queued.popleft(), str(error)))
            except error_type as error:
                # Closing Edge fails the calls made meanwhile; its events may come just after.
                self._pump(context, error_type, timeout_type)
                if self.edge_closed:
                    return
                self.log(f"{url}: {error}")
                self.events.put(("failed", self.queued.popleft(), LOAD_FAILED))
            else:
                self.queued.popleft()
                self.loading[position] = Load(time.monotonic() + self.load_seconds)

    def _page_for(self, position, context, spare):
        """The target's own tab, kept to open it again; a new one the first time."""
        page = self.pages.get(position)
        if page is not None and not page.is_closed():
            return page
        while spare and spare[-1].is_closed():
            spare.pop()
        page = spare.pop() if spare else context.new_page()
        page.on("domcontentloaded", lambda loaded: self._on_loaded(position, loaded))
        page.on("requestfailed", lambda request: self._on_request_failed(position, page, request))
        page.on("close", lambda *_: self._settle(position, ("failed", TAB_CLOSED)))
        self.pages[position] = page
        return page

    def _on_loaded(self, position, page):
        if not page.url.startswith(ERROR_PAGE):  # a failure comes as requestfailed
            self._settle(position, ("opened", ""))

    def _on_request_failed(self, position, page, request):
        if request.is_navigation_request() and request.frame == page.main_frame:
            self.log(f"{request.url}: {request.failure}")
            self._settle(position, ("failed", load_failure(request.failure or "")))

    def _settle(self, position, result):
        load = self.loading.get(position)
        if load is not None and load.result is None:
            load.result = result

    def _pump(self, context, error_type, timeout_type):
        """Let Playwright deliver the browser's events for a moment."""
        try:
            context.wait_for_event("close", timeout=PUMP_MS)
        except timeout_type:
            return
        except error_type:  # the context is gone already
            pass
        self.edge_closed = True

    def _report_loads(self):
        now = time.monotonic()
        for position, load in list(self.loading.items()):
            if load.result is None and now >= load.deadline:
                load.result = ("failed", LOAD_TIMEOUT.format(seconds=self.load_seconds))
            if load.result is not None:
                del self.loading[position]
                self.events.put((load.result[0], position, load.result[1]))

    def _end_early(self, why):
        """The session is over before its targets were all opened."""
        self._take_requests()
        for position in [*self.loading, *self.queued]:
            self.events.put(("not_opened", position, NOT_OPENED_DETAIL))
        self.loading.clear()
        self.queued.clear()
        self.events.put(("closed", None, why))


# ------------------------------------------------------------------ reports

REPORT_COLUMNS = ("Started", "Campaign", "Identity", "Target", "Outcome", "Detail")


def report_row(row, zone=None):
    """One target of the history as text, times in local time, as shown and exported."""
    return (shown_local(utc_from_text(row["started_utc"]), zone), row["campaign_title"],
            row["identity_name"], row["url"], OUTCOME_LABELS.get(row["outcome"], row["outcome"]),
            row["detail"])


def report_rows(history, zone=None):
    return [report_row(row, zone) for row in history]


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


class ExportCancelled(Exception):
    pass


class HistoryExport(threading.Thread):
    """Writes the whole filtered history to a CSV file on a thread and a
    connection of its own, row by row, so that neither the window nor memory
    waits for a million rows. It writes to a temporary name that becomes the
    chosen one only when complete: a cancelled or failed export leaves no half
    file. `written` counts the rows so far; `error` says why it failed."""

    def __init__(self, database, path, zone=None, **query):
        super().__init__(name="history-export", daemon=True)
        self.database, self.path, self.zone, self.query = database, path, zone, query
        self.written, self.error = 0, None
        self.cancelled = threading.Event()

    def cancel(self):
        self.cancelled.set()

    def run(self):
        partial = self.path + ".part"
        try:
            with contextlib.closing(open_read_only(self.database)) as db:
                db.row_factory = sqlite3.Row
                db.text_factory = TEXT_FACTORY
                export_csv(partial, self._rows(db.execute(*history_query(**self.query))))
            os.replace(partial, self.path)
        except ExportCancelled:
            self.error = "The export was cancelled; no file was written."
        except (OSError, sqlite3.Error) as error:
            self.error = f"The export did not work: {error}"
        finally:
            with contextlib.suppress(OSError):
                os.remove(partial)

    def _rows(self, history):
        for row in history:
            if self.cancelled.is_set():
                raise ExportCancelled()
            yield report_row(row, self.zone)
            self.written += 1



# Campaigns in a spreadsheet: the columns below, one campaign a row, targets
# one a line inside their cell (or separated by |), the identity by its name.

CAMPAIGN_COLUMNS = ("title", "message", "targets", "identity")
NEUTRALISED = FORMULA_STARTS + ("'",)
SheetRow = collections.namedtuple("SheetRow", "row title message targets identity problems")
SheetRow.__doc__ = """A row of a campaigns file as read: its row number in the
spreadsheet, the fields to save (identity an identity row or None), and what
keeps it from being imported, in words (empty when nothing)."""


def sheet_cell(text):
    """spreadsheet_safe, and an apostrophe in front doubled, so that
    plain_cell gives back exactly the text."""
    return "'" + text if text.startswith("'") else spreadsheet_safe(text)


def plain_cell(cell):
    """The text that sheet_cell wrote the cell from."""
    return cell[1:] if cell.startswith("'") and cell[1:].startswith(NEUTRALISED) else cell


def export_campaigns(path, campaigns, identities):
    names = {identity["id"]: identity["name"] for identity in identities}
    with open(path, "w", newline="", encoding="utf-8-sig") as stream:
        writer = csv.writer(stream)
        writer.writerow(CAMPAIGN_COLUMNS)
        writer.writerows([sheet_cell(cell) for cell in (
            campaign["title"], campaign["message"], "\n".join(campaign["targets"]),
            names.get(campaign["identity_id"], ""))] for campaign in campaigns)


def read_campaign_sheet(path):
    """The rows of a campaigns file as (row number, {column: text}); the
    columns may stand in any order, others are ignored, blank rows skipped."""
    try:
        # utf-8-sig: with or without the byte order mark Excel writes.
        with open(path, newline="", encoding="utf-8-sig") as stream:
            reader = csv.reader(stream)
            header = [comparable(name.strip()) for name in next(reader, [])]
            missing = [name for name in CAMPAIGN_COLUMNS if name not in header]
            if missing:
                raise ValueError(f"{path} has no column {', '.join(missing)}. The first row "
                                 f"must name the columns: {', '.join(CAMPAIGN_COLUMNS)}.")
            places = {name: header.index(name) for name in CAMPAIGN_COLUMNS}
            return [(number, {name: plain_cell(record[place]) if place < len(record) else ""
                              for name, place in places.items()})
                    for number, record in enumerate(reader, 2) if any(map(str.strip, record))]
    except (OSError, UnicodeDecodeError, csv.Error) as error:
        raise ValueError(f"{path} could not be read as a CSV file in UTF-8: {error}") from None


def campaign_problems(title, message, targets):
    """What keeps a campaign from being saved, in words; empty when nothing."""
    problems = [] if targets else ["There is no target address."]
    for check, *arguments in ((check_text, "title", title), (check_text, "message", message),
                              *((check_target, url) for url in targets)):
        try:
            check(*arguments)
        except ValueError as error:
            problems.append(str(error))
    return problems


def review_campaign_sheet(path, store):
    """The campaigns of a file as SheetRow, each checked against the others
    and against what is saved, before anything is saved."""
    identities = {comparable(row["name"]): row for row in store.identities()}
    saved = {comparable(campaign["title"]) for campaign in store.campaigns()}
    first_row = {}  # title as compared: the row that has it first
    reviewed = []
    for number, cells in read_campaign_sheet(path):
        title, name = cells["title"].strip(), cells["identity"].strip()
        targets = [url.strip() for url in re.split(r"[\r\n|]", cells["targets"]) if url.strip()]
        problems = campaign_problems(title, cells["message"], targets)
        identity = identities.get(comparable(name))
        if name and identity is None:
            problems.append(f"There is no identity called \u201c{name}\u201d.")
        key = comparable(title)
        if title and key in saved:
            problems.append("A campaign with this title is saved already.")
        elif title and key in first_row:
            problems.append(f"Row {first_row[key]} has this title too.")
        first_row.setdefault(key, number)
        reviewed.append(SheetRow(number, title, cells["message"], targets, identity, problems))
    return reviewed


def import_campaign_rows(store, rows):
    """Save the rows without problems, all or none; return how many."""
    good = [{"title": row.title, "message": row.message, "targets": row.targets,
             "identity_id": row.identity and row.identity["id"]}
            for row in rows if not row.problems]
    store.add_campaigns(good)
    return len(good)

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


def font_unit():
    """How many pixels one pixel of a 9-point font at 96 dots per inch is in
    the font in use: sizes grow with the font on a finer screen."""
    return max(1.0, tkinter.font.nametofont("TkDefaultFont").measure("0") / 7)


def mnemonic(label):
    """A label with & before its access key, as (text, index of that key)."""
    index = label.find("&")
    return (label.replace("&", "", 1), index) if index >= 0 else (label, -1)


def button_row(parent, buttons, default=None):
    """Buttons from (label, command); & in a label marks the access key, and
    the default (what Enter in the form does) is drawn as such."""
    row = ttk.Frame(parent)
    for label, command in buttons:
        text, underline = mnemonic(label)
        ttk.Button(row, text=text, underline=underline, command=command,
                   default="active" if label == default else "normal").pack(
            side="left", padx=(0, 6), pady=(6, 0))
    return row


def tab_moves_focus(text):
    """Tab leaves a text box instead of typing a tab into it."""
    text.bind("<Tab>", lambda event: (event.widget.tk_focusNext().focus_set(), "break")[1])
    text.bind("<Shift-Tab>", lambda event: (event.widget.tk_focusPrev().focus_set(), "break")[1])
    # Those would catch Ctrl+Tab too, which changes the tab from anywhere.
    for keys in ("<Control-Tab>", "<Control-Shift-Tab>"):
        text.bind(keys, lambda _event: None)


FOCUS_COLOUR = "#1a5fb4"


def background():
    return ttk.Style().lookup("TFrame", "background") or "#d9d9d9"


def focus_frame(parent):
    """A frame for one list or table that draws a ring while it has the
    keyboard: lists and tables show no focus of their own in every theme."""
    frame = tk.Frame(parent, highlightthickness=2, background=background(),
                     highlightbackground=background(), highlightcolor=FOCUS_COLOUR)
    return frame


def ring_on_focus(frame, widget):
    widget.bind("<FocusIn>", lambda _event: frame.configure(highlightbackground=FOCUS_COLOUR),
                add="+")
    widget.bind("<FocusOut>", lambda _event: frame.configure(highlightbackground=background()),
                add="+")


def tree_view(parent, columns, widths, stretch=None):
    """A table with scrollbars; widths in pixels of a 9-point font at 96 dots
    per inch. Only the column named by stretch takes the room left, so a long
    address gets all of it; without one, all share it."""
    frame = focus_frame(parent)
    tree = ttk.Treeview(frame, columns=columns, show="headings", height=6,
                        selectmode="browse")
    unit = font_unit()
    for column, width in zip(columns, widths):
        tree.heading(column, text=column)
        tree.column(column, width=round(width * unit), minwidth=round(40 * unit),
                    stretch=stretch in (None, column))
    scrolled(frame, tree, horizontal=True)
    ring_on_focus(frame, tree)
    tree.bind("<FocusIn>", lambda _event: keep_focus_row(tree), add="+")
    for key in ("<Up>", "<Down>", "<space>"):
        tree.bind(key, lambda _event: first_press_chooses(tree, tree.focus(), tree.selection()))
    for key, end in (("<Home>", 0), ("<End>", -1)):
        tree.bind(key, lambda _event, end=end: choose_row(tree, end))
    return frame, tree


def keep_focus_row(tree):
    """Tk's table moves with the arrows only from its focus row: make that
    the chosen row, or the first one."""
    rows = tree.get_children()
    if rows and tree.focus() not in rows:
        chosen = tree.selection()
        tree.focus(chosen[0] if chosen else rows[0])


def first_press_chooses(widget, focus, chosen):
    """With nothing chosen yet, the first arrow chooses the row it stands on
    rather than the one after it."""
    if chosen or focus in ("", None):
        return None
    widget.selection_set(focus)
    widget.event_generate("<<TreeviewSelect>>" if isinstance(widget, ttk.Treeview)
                          else "<<ListboxSelect>>")
    return "break"


def choose_row(tree, index):
    rows = tree.get_children()
    if rows:
        tree.focus(rows[index])
        tree.selection_set(rows[index])
        tree.see(rows[index])
    return "break"


def fill_tree(tree, rows):
    """Show rows, as (iid, values). When the same rows are shown already only
    the values that changed are set, so refreshing a long list costs little;
    otherwise the list is filled anew, keeping the chosen row and the focus
    row where they still exist."""
    values = {iid: tuple(row) for iid, row in rows}
    shown = getattr(tree, "shown_values", {})
    if list(values) == list(shown) and list(values) == list(tree.get_children()):
        for iid, row in values.items():
            if shown[iid] != row:
                tree.item(iid, values=row)
    else:
        chosen, focus = tree.selection(), tree.focus()
        tree.delete(*tree.get_children())
        for iid, row in values.items():
            tree.insert("", "end", iid=iid, values=row)
        tree.selection_set([iid for iid in chosen if tree.exists(iid)])
        if focus and tree.exists(focus):
            tree.focus(focus)
    tree.shown_values = values


def scrolled_list(parent, **options):
    frame = focus_frame(parent)
    listbox = scrolled(frame, tk.Listbox(frame, exportselection=False, highlightthickness=0,
                                         **options))
    ring_on_focus(frame, listbox)
    for key in ("<Up>", "<Down>", "<space>"):
        listbox.bind(key, lambda _event: first_press_chooses(
            listbox, listbox.index("active") if listbox.size() else None,
            listbox.curselection()))
    return frame, listbox


def fill_list(listbox, labels, chosen=None):
    listbox.delete(0, "end")
    listbox.insert("end", *labels)  # one call: a list of thousands fills at once
    if chosen is not None:
        listbox.selection_set(chosen)
        listbox.see(chosen)


def quoted(text):
    return f"\u201c{text}\u201d"


def widgets(widget):
    """widget and everything inside it."""
    yield widget
    for child in widget.winfo_children():
        yield from widgets(child)


def count_and_first(items, limit=3):
    """The first few items of a list and how many more there are, for a notice
    that must stay short however long the list."""
    shown = "; ".join(items[:limit])
    return shown + (f"; and {len(items) - limit} more" if len(items) > limit else "")


def open_folder(path):
    if sys.platform == "win32":
        os.startfile(path)
    else:
        subprocess.Popen(["xdg-open", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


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


class ModalDialog:
    """A window over the main one that keeps the keyboard and mouse until it
    closes: a title, a line that says what to do, and `body` for the rest.
    `answer` is what wait() returns."""

    def __init__(self, parent, title, text):
        self.answer = None
        self.top = tk.Toplevel(parent)
        self.top.title(title)
        self.top.transient(parent)
        self.body = ttk.Frame(self.top, padding=8)
        self.body.pack(fill="both", expand=True)
        wrapping_label(self.body, text=text).pack(side="top", fill="x")
        self.top.bind("<Escape>", lambda _event: self.top.destroy())

    def close_with(self, answer):
        self.answer = answer
        self.top.destroy()

    def wait(self):
        self.top.grab_set()
        self.top.wait_window()
        return self.answer


class BackupChooser(ModalDialog):
    """A list of the backups; the answer is the one to restore, or None."""

    def __init__(self, parent, backups, zone=None):
        super().__init__(parent, "Restore a backup", (
            "Choose the backup to go back to. The data as it is now is backed up first, "
            "so this can be undone."))
        self.backups, body = backups, self.body
        button_row(body, (("Restore", self._restore), ("Cancel", self.top.destroy))).pack(
            side="bottom", fill="x")
        frame, self.list = scrolled_list(body, width=60, height=10)
        frame.pack(fill="both", expand=True, pady=(6, 0))
        fill_list(self.list, [f"{shown_local(backup.taken_utc, zone)}: {backup.campaigns} "
                              f"campaign(s), {backup.runs} run(s)" for backup in backups], 0)
        self.list.bind("<Double-Button-1>", lambda _event: self._restore())
        self.list.focus_set()

    def _restore(self):
        chosen = self.list.curselection()
        if chosen:
            self.close_with(self.backups[chosen[0]])


class ImportReview(ModalDialog):
    """The rows of a campaigns file before anything is saved, each with what
    keeps it out; the answer is True when the user imports the good ones."""

    def __init__(self, parent, rows):
        good = sum(not row.problems for row in rows)
        super().__init__(parent, "Import campaigns", (
            f"{good} of {len(rows)} row(s) can be imported; those with a problem are left "
            "out. Nothing is saved until you choose Import, and then all at once."))
        body = self.body
        buttons = button_row(body, ((f"&Import {good} campaign(s)",
                                     lambda: self.close_with(True)),
                                    ("Cancel", self.top.destroy)))
        buttons.pack(side="bottom", fill="x")
        if not good:
            buttons.winfo_children()[0].state(["disabled"])
        frame, tree = tree_view(body, ("Row", "Title", "Identity", "Targets", "Problem"),
                                (40, 160, 100, 60, 320), stretch="Problem")
        frame.pack(fill="both", expand=True, pady=(6, 0))
        tree.tag_configure("problem", foreground="#a00000")
        for row in rows:
            tree.insert("", "end", values=(
                row.row, row.title, row.identity["name"] if row.identity else "",
                len(row.targets), " ".join(row.problems) or "Ready to import"),
                tags=("problem",) if row.problems else ())
        tree.focus_set()


class Dialogs:
    """Every message box and file dialog of the window, in one object that
    tests replace with one that records them."""

    def __init__(self, root, zone=None):
        self.root, self.zone = root, zone

    def error(self, text):
        messagebox.showerror(APP_NAME, text, parent=self.root)

    def warning(self, text):
        messagebox.showwarning(APP_NAME, text, parent=self.root)

    def info(self, text):
        messagebox.showinfo(APP_NAME, text, parent=self.root)

    def ask(self, text):
        """Yes or no: True or False."""
        return messagebox.askyesno(APP_NAME, text, parent=self.root)

    def ask_or_cancel(self, text):
        """Yes, no or cancel: True, False or None."""
        return messagebox.askyesnocancel(APP_NAME, text, parent=self.root)

    def save_file(self, title, initial_name):
        return filedialog.asksaveasfilename(
            parent=self.root, title=title, defaultextension=".csv", initialfile=initial_name,
            filetypes=(("CSV files", "*.csv"),))

    def choose_backup(self, backups):
        return BackupChooser(self.root, backups, self.zone).wait()

    def open_file(self, title):
        return filedialog.askopenfilename(parent=self.root, title=title,
                                          filetypes=(("CSV files", "*.csv"), ("All files", "*")))

    def review_import(self, rows):
        """Show the rows of a campaigns file; True when the user imports the good ones."""
        return ImportReview(self.root, rows).wait()


class Context:
    """What every tab needs from the window, handed to it when it is made:
    the rules, the dialogs, the status line, and the window's reactions."""

    def __init__(self, planner, dialogs, status, changed, start_run, continue_run):
        self.planner, self.store, self.dialogs = planner, planner.store, dialogs
        self.status = status  # sets the status line
        self.changed = changed  # call after a change: every tab shows the store anew
        self.start_run = start_run  # (campaign id, schedule row or None)
        self.continue_run = continue_run  # (run id)

    def attempt(self, action, *arguments):
        """Run a change and say why it failed, if it did; return (done, result)."""
        try:
            return True, action(*arguments)
        except ValueError as error:  # the user's input: the text says what to change
            self.dialogs.error(str(error))
        except sqlite3.IntegrityError:  # it refers to a row another window deleted
            self.changed()
            self.dialogs.error("Something it refers to was deleted in another window meanwhile. "
                               "The window shows what is there now; please try again.")
        except (OSError, sqlite3.Error) as error:
            self.dialogs.error(f"That did not work: {error}")
        return False, None


# Form fields: each reads what is on screen and shows a stored value.

class EntryField:
    def __init__(self, widget):
        self.widget = widget

    def get(self):
        return self.widget.get().strip()

    def set(self, value):
        self.widget.delete(0, "end")
        self.widget.insert(0, value or "")


class TextField:
    """A text box; with lines=True its value is the list of its non-blank lines."""

    def __init__(self, widget, lines=False):
        self.widget, self.lines = widget, lines

    def get(self):
        text = self.widget.get("1.0", "end-1c")
        return [line.strip() for line in text.splitlines() if line.strip()] if self.lines else text

    def set(self, value):
        self.widget.delete("1.0", "end")
        self.widget.insert("1.0", "\n".join(value or ()) if self.lines else value or "")


class ChoiceField:
    """A drop-down of records chosen by key, not by label: when a record is
    renamed elsewhere the new label shows and the choice stays."""

    def __init__(self, widget):
        self.widget, self.chosen, self.pairs, self.labels = widget, None, [], {}
        self.listed = True  # whether the drop-down's list holds the pairs
        widget.configure(postcommand=self._list)
        widget.bind("<<ComboboxSelected>>", self._on_chosen)

    def set_choices(self, pairs):
        """pairs: (key, label), in the order shown. The drop-down's list is
        made when it opens: thousands of campaigns cost nothing until then."""
        pairs = list(pairs)
        if pairs != self.pairs:
            self.pairs, self.labels, self.listed = pairs, dict(pairs), False
        self.set(self.chosen)

    def _list(self):
        if not self.listed:
            self.widget.configure(values=[label for _, label in self.pairs])
            self.listed = True

    def get(self):
        return self.chosen

    def set(self, value):
        self.chosen = value if value in self.labels else None
        self.widget.set("" if self.chosen is None else self.labels[self.chosen])

    def _on_chosen(self, _event=None):
        self._list()
        index = self.widget.current()
        self.chosen = self.pairs[index][0] if index >= 0 else None


class CampaignForm:
    """The campaign on screen: read it, show a stored campaign, and tell
    whether it differs from one. A new field is one more entry in `fields`."""

    def __init__(self, parent):
        parent.columnconfigure(1, weight=1)
        ttk.Label(parent, text="Title").grid(row=0, column=0, sticky="w")
        title = ttk.Entry(parent)
        title.grid(row=0, column=1, sticky="ew", pady=2)
        ttk.Label(parent, text="Posts as").grid(row=1, column=0, sticky="w", padx=(0, 6))
        identity = ttk.Combobox(parent, state="readonly")
        identity.grid(row=1, column=1, sticky="ew", pady=2)
        ttk.Label(parent, text="Message").grid(row=2, column=0, columnspan=2, sticky="w")
        frame = ttk.Frame(parent)
        frame.grid(row=3, column=0, columnspan=2, sticky="nsew")
        message = scrolled(frame, tk.Text(frame, width=40, height=5, wrap="word", undo=True))
        self.length_label = ttk.Label(frame)
        self.length_label.grid(row=1, column=0, sticky="w")
        message.bind("<<Modified>>", self._show_length)
        ttk.Label(parent, text="Targets: Page, profile or group addresses (https://), one a line"
                  ).grid(row=4, column=0, columnspan=2, sticky="w")
        frame = ttk.Frame(parent)
        frame.grid(row=5, column=0, columnspan=2, sticky="nsew")
        targets = scrolled(frame, tk.Text(frame, width=40, height=3, wrap="none"),
                           horizontal=True)
        for text in (message, targets):
            tab_moves_focus(text)
        parent.rowconfigure(3, weight=3)
        parent.rowconfigure(5, weight=2)
        self.title_entry, self.identity_choice = title, identity
        self.message_text, self.targets_text = message, targets
        # key: (field, how a change to it is named to the user)
        self.fields = {"title": (EntryField(title), "the title"),
                       "identity_id": (ChoiceField(identity), "who it posts as"),
                       "message": (TextField(message), "the message"),
                       "targets": (TextField(targets, lines=True), "the targets")}
        self._show_length()

    def _show_length(self, _event=None):
        text, over = message_length(self.message_text.get("1.0", "end-1c"))
        self.length_label.configure(text=text, foreground="#a00000" if over else "")
        self.message_text.edit_modified(False)  # so that the next change tells again

    def set_identities(self, identities):
        self.fields["identity_id"][0].set_choices([(row["id"], row["name"]) for row in identities])

    def read(self):
        return {key: field.get() for key, (field, _) in self.fields.items()}

    def show(self, campaign):
        for key, (field, _) in self.fields.items():
            field.set(campaign[key] if campaign else None)

    def differs_from(self, campaign):
        form = self.read()
        if campaign is None:  # a new campaign: the identity alone is no work to lose
            return any(value.strip() if isinstance(value, str) else value
                       for key, value in form.items() if key != "identity_id")
        return form != {key: campaign[key] for key in form}

    def changes(self, older, newer):
        """What differs between two versions of a campaign, in words."""
        return [name for key, (_, name) in self.fields.items() if older[key] != newer[key]]


class ScrollingTab(ttk.Frame):
    """A tab whose content scrolls when the window is too small for it, rather
    than hiding its buttons below the edge. Tabs build into `body`."""

    def __init__(self, parent):
        super().__init__(parent)
        self.canvas = tk.Canvas(self, highlightthickness=0, borderwidth=0,
                                background=background(), width=1, height=1)
        self.bar = ttk.Scrollbar(self, orient="vertical", command=self.canvas.yview)
        self.canvas.configure(yscrollcommand=self.bar.set)
        self.canvas.grid(row=0, column=0, sticky="nsew")
        self.bar.grid(row=0, column=1, sticky="ns")
        self.bar.grid_remove()
        self.rowconfigure(0, weight=1)
        self.columnconfigure(0, weight=1)
        self.body = ttk.Frame(self.canvas, padding=8)
        self.item = self.canvas.create_window(0, 0, window=self.body, anchor="nw")
        self.fitting = None
        # Any change of size inside, a label wrapping anew say, may change what
        # the content needs; the window hands this tab those changes.
        self.canvas.bind("<Configure>", self.fit_later, add="+")

    def fit_later(self, _event=None):
        if self.fitting is None:
            self.fitting = self.after_idle(self._fit)

    def _fit(self):
        self.fitting = None
        width, height = self.canvas.winfo_width(), self.canvas.winfo_height()
        need = self.body.winfo_reqheight()
        self.canvas.itemconfigure(self.item, width=width, height=max(need, height))
        self.canvas.configure(scrollregion=(0, 0, width, max(need, height)))
        if need > height:
            self.bar.grid()
        else:
            self.bar.grid_remove()
            self.canvas.yview_moveto(0)

    def scrolls(self):
        return self.body.winfo_reqheight() > self.canvas.winfo_height()

    def reveal(self, widget):
        """Scroll so that widget, which has the keyboard now, is in sight."""
        if not self.scrolls():
            return
        top = widget.winfo_rooty() - self.body.winfo_rooty()
        bottom, shown = top + widget.winfo_height(), self.canvas.winfo_height()
        total = max(self.body.winfo_height(), 1)
        first = self.canvas.canvasy(0)
        if top < first:
            self.canvas.yview_moveto(top / total)
        elif bottom > first + shown:
            self.canvas.yview_moveto((bottom - shown) / total)


def list_and_new(parent, new, above=None, **options):
    """The list on the left of a tab with its New button below it, and the
    widget that above(frame) makes over it."""
    left = ttk.Frame(parent)
    left.grid(row=0, column=0, sticky="ns")
    left.rowconfigure(1, weight=1)
    if above:
        above(left).grid(row=0, column=0, sticky="ew", pady=(0, 4))
    # A few rows asked for: the list grows with the window, never forces it to grow.
    frame, listbox = scrolled_list(left, height=4, **options)
    frame.grid(row=1, column=0, sticky="nsew")
    button_row(left, (("&New (Ctrl+N)", new),)).grid(row=2, column=0, sticky="ew")
    return listbox


class CampaignsTab(ScrollingTab):
    """The list of campaigns and the form of the one chosen."""

    SHOWS = {"campaigns", "identities"}  # the tables it lists

    def __init__(self, parent, context):
        super().__init__(parent)
        self.context, self.store, self.dialogs = context, context.store, context.dialogs
        self.current, self.rows = None, []  # the stored campaign the form started from
        self.listed, self.search_keys = [], []  # the rows the search lets through
        self.shown_search, self.places = None, {}  # the search the list shows; id: its row
        self.body.rowconfigure(0, weight=1)
        self.body.columnconfigure(1, weight=1)
        self.search = tk.StringVar(self)
        self.search.trace_add("write", lambda *_: self._show_list())
        self.list = list_and_new(self.body, self.new, width=26, above=self._search_box)
        self.list.bind("<<ListboxSelect>>", self._on_chosen)
        self.list.bind("<Delete>", lambda _event: self.delete())
        form = ttk.Frame(self.body, padding=(10, 0, 0, 0))
        form.grid(row=0, column=1, sticky="nsew")
        form.rowconfigure(0, weight=1)
        form.columnconfigure(0, weight=1)
        fields = ttk.Frame(form)
        fields.grid(row=0, column=0, sticky="nsew")
        self.form = CampaignForm(fields)
        self.form.title_entry.bind("<Return>", lambda _event: self.save())
        button_row(form, (("&Save (Ctrl+S)", self.save), ("&Delete (Del)", self.delete),
                          ("Start &posting run (Ctrl+E)", self.start_posting_run)),
                   default="&Save (Ctrl+S)").grid(row=1, column=0, sticky="ew")

    def _search_box(self, parent):
        """A search over the titles, as the user types: many campaigns are
        not usable as one long list."""
        box = ttk.Frame(parent)
        ttk.Label(box, text="Search").pack(side="left", padx=(0, 4))
        ttk.Entry(box, textvariable=self.search, width=16).pack(side="left", fill="x",
                                                                 expand=True)
        return box

    def focus_first(self):
        (self.list if self.rows else self.form.title_entry).focus_set()

    def refresh(self):
        """Show what the store holds; an untouched form follows the newer
        version (or empties when it is gone), typing stays until it is saved."""
        rows = self.store.campaign_titles()
        if rows != self.rows:
            self.rows = rows
            self.search_keys = [comparable(title) for _, title in rows]
            self.shown_search = None  # the list is filled anew
        self.form.set_identities(self.store.identities())
        if self.current is not None and not self.dirty():
            self.current = self.store.campaign(self.current["id"])
            self.form.show(self.current)
        self._show_list()

    def _show_list(self):
        """The campaigns the search lets through, the chosen one selected;
        filled anew only when the campaigns or the search changed."""
        wanted = comparable(self.search.get().strip())
        if wanted != self.shown_search:
            self.shown_search = wanted
            self.listed = [row for row, key in zip(self.rows, self.search_keys) if wanted in key]
            self.places = {campaign_id: index for index, (campaign_id, _) in enumerate(self.listed)}
            fill_list(self.list, [title for _, title in self.listed])
        self.list.selection_clear(0, "end")
        place = self.places.get(self.current and self.current["id"])
        if place is not None:
            self.list.selection_set(place)
            self.list.see(place)

    def dirty(self):
        return self.form.differs_from(self.current)

    def may_discard(self):
        return not self.dirty() or self.dialogs.ask("Discard the changes to the campaign?")

    def _on_chosen(self, _event=None):
        chosen = self.list.curselection()
        if not chosen or (self.current and self.listed[chosen[0]][0] == self.current["id"]):
            return
        if self.may_discard():
            self.current = self.store.campaign(self.listed[chosen[0]][0])
            self.form.show(self.current)
        self._show_list()

    def new(self):
        if self.may_discard():
            self.current = None
            self.list.selection_clear(0, "end")
            self.form.show(None)
            identities = self.store.identities()
            if len(identities) == 1:
                self.form.fields["identity_id"][0].set(identities[0]["id"])
            self.form.title_entry.focus_set()

    def save(self):
        """Save the form; return the saved campaign, or None when it was not saved."""
        form = self.form.read()
        if self.current is not None and not self.dirty():
            return self.current  # nothing typed: a write would only make other windows stale
        if self.current is None:
            done, campaign_id = self.context.attempt(lambda: self.store.add_campaign(**form))
        elif form["title"] != self.current["title"]:
            answer = self.dialogs.ask_or_cancel(
                f"You changed the title {quoted(self.current['title'])} to "
                f"{quoted(form['title'])}.\n\nYes: rename this campaign.\nNo: save it as a "
                f"new campaign and keep {quoted(self.current['title'])} as it was.\n"
                "Cancel: save nothing.")
            if answer is None:
                return None
            if answer:
                done, campaign_id = self._update(self.current, form)
            else:
                done, campaign_id = self.context.attempt(lambda: self.store.add_campaign(**form))
        else:
            done, campaign_id = self._update(self.current, form)
        if not done or campaign_id is None:
            return None
        self.current = self.store.campaign(campaign_id)
        self.form.show(self.current)
        self.context.changed()
        self.context.status(f"Saved {quoted(form['title'])}.")
        return self.current

    def _update(self, based_on, form):
        """Write the form over the stored campaign it started from; when another
        window changed it meanwhile, the user chooses whose version stays.
        Returns (done, campaign id or None)."""
        try:
            done, _ = self.context.attempt(lambda: self.store.update_campaign(
                based_on["id"], based_on["version"], **form))
            return done, based_on["id"]
        except ChangedMeanwhile as changed:
            newer = changed.newer
        if newer is None:
            self.current = None  # the form stays as typed, to be saved as a new campaign
            self.context.changed()
            self.dialogs.warning(f"{quoted(based_on['title'])} was deleted in another window "
                                 "while you edited it. Your text is still in the form; save it "
                                 "to keep it as a new campaign.")
            return True, None
        what = " and ".join(self.form.changes(based_on, newer)) or "its version"
        if self.dialogs.ask(f"{quoted(based_on['title'])} was changed in another window while "
                            f"you edited it ({what} changed there).\n\nSave your version over "
                            "it? Choose No to see the newer version instead; your message "
                            "then stays on the clipboard."):
            return self._update(newer, form)
        self.clipboard_clear()
        self.clipboard_append(form["message"])
        self.current = newer
        self.form.show(newer)
        self.context.changed()
        return True, None

    def delete(self):
        if self.current is None:
            self.dialogs.info("Choose a campaign in the list first.")
            return
        title = self.current["title"]
        if not self.dialogs.ask(f"Delete the campaign {quoted(title)} and its schedules? "
                                "Its posting history stays."):
            return
        try:
            done, _ = self.context.attempt(self.store.delete_campaign, self.current["id"],
                                           self.current["version"])
        except ChangedMeanwhile as changed:
            self.current = changed.newer
            self.form.show(changed.newer)
            self.context.changed()
            self.dialogs.warning(f"{quoted(title)} was changed or deleted in another window "
                                 "meanwhile, so it was not deleted. The form shows it as it "
                                 "is now.")
            return
        if done:
            self.current = None
            self.form.show(None)
            self.context.changed()
            self.context.status(f"Deleted {quoted(title)}.")

    def start_posting_run(self):
        campaign = self.save()  # what is on screen is what gets posted
        if campaign is not None:
            self.context.start_run(campaign["id"], None)


class IdentitiesTab(ScrollingTab):
    """The accounts the user posts as, each with an Edge profile of its own."""

    SHOWS = {"identities"}  # the tables it lists

    def __init__(self, parent, context, environ=None):
        super().__init__(parent)
        self.context, self.store, self.dialogs = context, context.store, context.dialogs
        self.environ, self.current, self.rows = environ, None, []
        self.body.rowconfigure(0, weight=1)
        self.body.columnconfigure(1, weight=1)
        self.list = list_and_new(self.body, self.new, width=26)
        self.list.bind("<<ListboxSelect>>", self._on_chosen)
        self.list.bind("<Delete>", lambda _event: self.delete())
        form = ttk.Frame(self.body, padding=(10, 0, 0, 0))
        form.grid(row=0, column=1, sticky="nsew")
        wrapping_label(form, text=(
            "An identity is an account you post as. Each has its own Edge profile, so two "
            "Facebook accounts never share a login. Sign in inside Edge during the first "
            "posting run; this program never asks for or keeps passwords.")).pack(fill="x")
        ttk.Label(form, text="Name").pack(anchor="w", pady=(8, 0))
        self.entry = ttk.Entry(form)
        self.entry.pack(fill="x")
        self.entry.bind("<Return>", lambda _event: self.save())
        self.profile_label = wrapping_label(form)
        self.profile_label.pack(fill="x", pady=(4, 0))
        button_row(form, (("&Save (Ctrl+S)", self.save), ("&Delete (Del)", self.delete)),
                   default="&Save (Ctrl+S)").pack(fill="x")

    def focus_first(self):
        (self.list if self.rows else self.entry).focus_set()

    def refresh(self):
        self.rows = self.store.identities()
        if self.current is not None and not self.dirty():
            self.current = self.store.identity(self.current["id"])
            self._show(self.current)
        ids = [row["id"] for row in self.rows]
        chosen = self.current and self.current["id"]
        fill_list(self.list, [row["name"] for row in self.rows],
                  ids.index(chosen) if chosen in ids else None)

    def dirty(self):
        return self.entry.get().strip() != (self.current["name"] if self.current else "")

    def _show(self, identity):
        self.entry.delete(0, "end")
        if identity:
            self.entry.insert(0, identity["name"])
            self.profile_label.configure(text="Edge profile: " + os.path.join(
                profiles_folder(self.environ), identity["profile"]))
        else:
            self.profile_label.configure(text="")

    def _on_chosen(self, _event=None):
        chosen = self.list.curselection()
        if chosen:
            self.current = self.rows[chosen[0]]
            self._show(self.current)

    def new(self):
        self.current = None
        self.list.selection_clear(0, "end")
        self._show(None)
        self.entry.focus_set()

    def save(self):
        name = self.entry.get().strip()
        if self.current is None:
            done, identity_id = self.context.attempt(self.store.add_identity, name)
        elif name == self.current["name"]:
            self.context.status(f"{quoted(name)} has no changes to save.")
            return
        else:
            if not self.dialogs.ask(
                    f"Rename the identity {quoted(self.current['name'])} to {quoted(name)}? "
                    "Its Edge profile, with the Facebook login in it, stays with it.\n\n"
                    "To add another account instead, choose New."):
                return
            identity_id = self.current["id"]
            try:
                done, _ = self.context.attempt(self.store.rename_identity, identity_id,
                                               self.current["version"], name)
            except ChangedMeanwhile as changed:
                self.current = changed.newer
                self._show(changed.newer)
                self.context.changed()
                self.dialogs.warning("The identity was changed in another window, so your "
                                     "edit was not saved. The form shows it as it is now.")
                return
        if done:
            self.current = self.store.identity(identity_id)
            self._show(self.current)
            self.context.changed()
            self.context.status(f"Saved the identity {quoted(name)}.")

    def delete(self):
        if self.current is None:
            self.dialogs.info("Choose an identity in the list first.")
            return
        name, used = self.current["name"], self.store.campaigns_using_identity(self.current["id"])
        if used:  # refused before asking: a yes would change nothing
            self.dialogs.error(f"{used} campaign(s) post as {quoted(name)}; choose another "
                               "identity for them first.")
            return
        if not self.dialogs.ask(f"Delete the identity {quoted(name)}? Its Edge profile folder "
                                "stays on this computer."):
            return
        try:
            done, _ = self.context.attempt(self.store.delete_identity, self.current["id"],
                                           self.current["version"])
        except ChangedMeanwhile:
            done = True  # deleted or renamed elsewhere; the refresh shows which
        if done:
            self.current = None
            self._show(None)
            self.context.changed()


class ScheduleTab(ScrollingTab):
    """When campaigns fall due, and the runs started from them."""

    SHOWS = {"schedules", "campaign_titles"}  # the tables it lists

    def __init__(self, parent, context, zone=None):
        super().__init__(parent)
        self.context, self.planner, self.dialogs = context, context.planner, context.dialogs
        self.zone, self.rows, self.lines = zone, [], []
        self.body.columnconfigure(0, weight=1)
        self.body.rowconfigure(2, weight=1)
        form = ttk.Frame(self.body)
        form.grid(row=0, column=0, sticky="ew")
        self.campaign = ChoiceField(ttk.Combobox(form, state="readonly", width=24))
        self.date, self.time = ttk.Entry(form, width=12), ttk.Entry(form, width=7)
        self.repeat = ttk.Combobox(form, state="readonly", values=REPEATS, width=8)
        for column, (label, widget) in enumerate((
                ("Campaign", self.campaign.widget), ("Date (YYYY-MM-DD)", self.date),
                ("Time (HH:MM)", self.time), ("Repeat", self.repeat))):
            ttk.Label(form, text=label).grid(row=0, column=column, sticky="w", padx=(0, 6))
            widget.grid(row=1, column=column, sticky="ew", padx=(0, 6))
        form.columnconfigure(0, weight=1)
        self.repeat.set("once")
        self.date.insert(0, local_wall(self.planner.clock(), zone).strftime("%Y-%m-%d"))
        for entry in (self.date, self.time):
            entry.bind("<Return>", lambda _event: self.add())
        text, underline = mnemonic("&Add schedule")
        ttk.Button(form, text=text, underline=underline, default="active",
                   command=self.add).grid(row=1, column=4)
        wrapping_label(self.body, text=(
            "Times are local. Nothing is posted by itself: when a schedule is due, start "
            "its posting run here: choose it and press Enter.")).grid(
            row=1, column=0, sticky="ew", pady=(6, 0))
        frame, self.tree = tree_view(self.body, ("Campaign", "Repeats", "Next", "State"),
                                     (220, 80, 130, 80), stretch="Campaign")
        frame.grid(row=2, column=0, sticky="nsew", pady=(6, 0))
        self.tree.bind("<Delete>", lambda _event: self.delete())
        self.tree.bind("<Return>", lambda _event: (self.start_posting_run(), "break")[1])
        button_row(self.body, (("Start &posting run (Ctrl+E)", self.start_posting_run),
                               ("S&kip this time", self.skip), ("&Delete (Del)", self.delete))
                   ).grid(row=3, column=0, sticky="ew")

    def focus_first(self):
        (self.tree if self.rows else self.campaign.widget).focus_set()

    def refresh(self):
        self.rows = self.context.store.schedules()
        self.campaign.set_choices(self.context.store.campaign_titles())
        # What stays until the schedules change; only the state follows the clock.
        self.lines = [(str(row["id"]), row["next_due_utc"], (
            row["title"], row["repeat"], self._shown_time(row["next_due_utc"])))
            for row in self.rows]
        self.show_states()

    @functools.lru_cache(maxsize=4096)
    def _shown_time(self, utc):  # thousands of schedules share a few hundred times
        return shown_local(utc_from_text(utc), self.zone) if utc else ""

    def show_states(self):
        """Fill the list; every due schedule says so, however many there are.
        Runs with every tick, so it compares texts: the UTC times are kept in
        one ISO form, which sorts as the times do."""
        now = utc_text(self.planner.clock())
        fill_tree(self.tree, [
            (iid, (*columns, "done" if not due else "due now" if due <= now else ""))
            for iid, due, columns in self.lines])

    def add(self):
        done, due = self.context.attempt(self.planner.add_schedule, self.campaign.get(),
                                         self.date.get(), self.time.get(), self.repeat.get())
        if done:
            self.context.changed()
            self.context.status(f"Scheduled; next due {shown_local(due, self.zone)}.")

    def chosen(self):
        chosen = self.tree.selection()
        for row in self.rows:
            if chosen and str(row["id"]) == chosen[0]:
                return row
        self.dialogs.info("Choose a schedule in the list first.")
        return None

    def skip(self):
        row = self.chosen()
        if row is not None and self.context.attempt(self.planner.skip, row)[0]:
            self.context.changed()

    def delete(self):
        row = self.chosen()
        if row is None or not self.dialogs.ask(f"Delete the schedule of {quoted(row['title'])}?"):
            return
        with contextlib.suppress(ChangedMeanwhile):  # dealt with elsewhere already
            self.context.attempt(self.context.store.delete_schedule, row["id"], row["version"])
        self.context.changed()

    def start_posting_run(self):
        row = self.chosen()
        if row is not None:
            self.context.start_run(row["campaign_id"], row)


ALL_CAMPAIGNS = "All campaigns"


REPORT_PAGE_RUNS = 50  # runs a page of the Reports list shows; more on request


class ReportsTab(ScrollingTab):
    """The history of posting runs, filtered, a page at a time, and its export."""

    SHOWS = {"runs", "campaign_titles"}  # the tables it lists

    def __init__(self, parent, context, zone=None):
        super().__init__(parent)
        self.context, self.dialogs, self.zone = context, context.dialogs, zone
        self.shown, self.export_job = [], None  # the history rows in the list
        self.choices = None  # what the campaign filter offers
        self.body.columnconfigure(0, weight=1)
        self.body.rowconfigure(1, weight=1)
        filters = ttk.Frame(self.body)
        filters.grid(row=0, column=0, sticky="ew")
        ttk.Label(filters, text="Campaign").grid(row=0, column=0, sticky="w")
        self.campaign = ChoiceField(ttk.Combobox(filters, state="readonly", width=24))
        self.campaign.widget.grid(row=1, column=0, sticky="ew", padx=(0, 6))
        self.campaign.widget.bind("<<ComboboxSelected>>", lambda _event: self.show(), add="+")
        self.dates = []
        for column, label in ((1, "From (YYYY-MM-DD)"), (2, "To (YYYY-MM-DD)")):
            ttk.Label(filters, text=label).grid(row=0, column=column, sticky="w", padx=(0, 6))
            entry = ttk.Entry(filters, width=12)
            entry.grid(row=1, column=column, sticky="ew", padx=(0, 6))
            entry.bind("<Return>", lambda _event: self.show())
            self.dates.append(entry)
        filters.columnconfigure(0, weight=1)
        self.chart = PostingChart(filters, context)
        self.chart.grid(row=2, column=0, columnspan=3, sticky="ew", pady=(6, 0))
        frame, self.tree = tree_view(self.body, REPORT_COLUMNS, (110, 110, 90, 300, 80, 120),
                                     stretch="Target")
        frame.grid(row=1, column=0, sticky="nsew", pady=(6, 0))
        # The whole of the chosen row, for an address longer than its column.
        self.detail = wrapping_label(self.body)
        self.detail.grid(row=2, column=0, sticky="ew")
        self.tree.bind("<<TreeviewSelect>>", lambda _event: self._show_detail())
        buttons = button_row(self.body, (
            ("Sho&w", self.show), ("Show &more", self.show_more),
            ("&Export CSV\u2026", self.export), ("Cancel e&xport", self.cancel_export),
            ("Co&ntinue run", self.continue_run)), default="Sho&w")
        buttons.grid(row=3, column=0, sticky="ew")
        self.more_button, self.cancel_button = (buttons.winfo_children()[index] for index in (1, 3))
        self.cancel_button.pack_forget()

    def focus_first(self):
        (self.tree if self.tree.get_children() else self.campaign.widget).focus_set()

    def _show_detail(self):
        chosen = self.tree.selection()
        values = self.tree.item(chosen[0], "values") if chosen else ()
        self.detail.configure(text=" \u2014 ".join(
            f"{name}: {value}" for name, value in zip(REPORT_COLUMNS, values) if value))

    def refresh(self):
        choices = self.context.store.report_campaigns()
        if choices is not self.choices:  # the same list when no campaign came or went
            self.choices = choices
            self._offer(choices)
        self.show(quiet=True)

    def _offer(self, choices):
        titles = collections.Counter(title for _, title in choices)

        def label(key, title):  # two campaigns of one title must not look like one
            if titles[title] == 1:
                return title
            return f"{title} (deleted)" if key[0] is None else f"{title} (#{key[0]})"

        self.campaign.set_choices([(None, ALL_CAMPAIGNS)]
                                  + [(key, label(key, title)) for key, title in choices])

    def _page(self, after=None, quiet=False):
        """The next page of the history as filtered, or None when a date in
        the filter is wrong, which is said unless quiet (a refresh)."""
        try:
            return self.context.planner.history(self.campaign.get(), self.dates[0].get(),
                                                self.dates[1].get(), after, REPORT_PAGE_RUNS)
        except ValueError as error:
            if not quiet:
                self.dialogs.error(str(error))
            return None

    def show(self, quiet=False):
        """Show the newest page of the history as filtered; return its rows
        as text, or None when the filter is wrong."""
        page = self._page(quiet=quiet)
        if page is None:
            return None
        self.shown = page
        rows = report_rows(page, self.zone)
        fill_tree(self.tree, [(f"{row['run_id']}-{row['position']}", values)
                              for row, values in zip(page, rows)])
        self._after_page(page)
        self.chart.show(self.campaign.get(), self.dates[0].get(), self.dates[1].get())
        return rows

    def show_more(self):
        """Add the next page, older runs, under what is shown."""
        if not self.shown:
            return
        last = self.shown[-1]
        page = self._page((last["started_utc"], last["run_id"]))
        if page is None:
            return
        self.shown += page
        for row in page:
            self.tree.insert("", "end", iid=f"{row['run_id']}-{row['position']}",
                             values=report_row(row, self.zone))
        self._after_page(page)

    def _after_page(self, page):
        runs = len({row["run_id"] for row in page})
        self.more_button.state(["!disabled"] if runs == REPORT_PAGE_RUNS else ["disabled"])
        self._show_detail()

    def continue_run(self):
        chosen = self.tree.selection()
        if chosen:
            self.context.continue_run(int(chosen[0].split("-")[0]))
        else:
            self.dialogs.error("Choose a row of the run to continue.")

    def export(self):
        """Write everything the filter matches, not only the pages shown, on a
        thread of its own; the status line counts the rows."""
        if self.export_job is not None:
            return
        try:
            since, until = date_span(self.dates[0].get(), self.dates[1].get(), self.zone)
        except ValueError as error:
            self.dialogs.error(str(error))
            return
        path = self.dialogs.save_file("Export the history", "posting-history.csv")
        if not path:
            return
        self.export_job = HistoryExport(self.context.store.path, path, self.zone,
                                        campaign=self.campaign.get(), since=since, until=until)
        self.export_job.start()
        self.cancel_button.pack(side="left", padx=(0, 6), pady=(6, 0), after=self.more_button)
        self._follow_export()

    def _follow_export(self):
        job = self.export_job
        if job.is_alive():
            self.context.status(f"Exporting to {job.path}: {job.written:,} row(s) so far\u2026")
            self.after(EXPORT_POLL_MS, self._follow_export)
            return
        self.export_job = None
        self.cancel_button.pack_forget()
        if job.error:
            self.context.status(job.error)
        else:
            self.context.status(f"Exported {job.written:,} row(s) to {job.path}.")

    def cancel_export(self):
        if self.export_job is not None:
            self.export_job.cancel()


# Drawings on a Canvas: sizes follow the font, so they stay readable at any scaling.

def clipped(text, font, width):
    """text as much of it fits in width pixels, with \u2026 where it is cut."""
    if font.measure(text) <= width:
        return text
    low, high = 0, len(text)
    while low < high:  # the longest start that fits with the ellipsis
        middle = (low + high + 1) // 2
        if font.measure(text[:middle] + "\u2026") <= width:
            low = middle
        else:
            high = middle - 1
    return text[:low] + "\u2026"


def draw_legend(canvas, x, y, items, font):
    """Coloured squares with their names, on a line from (x, y) to the
    right; returns where the line ends."""
    size = font.metrics("linespace")
    for colour, name in items:
        canvas.create_rectangle(x, y + 2, x + size - 4, y + size - 2, fill=colour,
                                outline="#555555", tags="legend")
        canvas.create_text(x + size, y, text=name, anchor="nw", font=font, tags="legend")
        x += size + font.measure(name) + size
    return x - size


OUTCOME_COLOURS = {"posted": "#2e7d32", "skipped": "#f9a825", "failed": "#c62828"}


class PostingChart(tk.Canvas):
    """Targets per week, posted, skipped and failed stacked, for the Reports
    filter; show() is called with the filter whenever the list is shown."""

    def __init__(self, parent, context):
        self.font = tkinter.font.nametofont("TkDefaultFont")
        super().__init__(parent, highlightthickness=0, background="white",
                         height=7 * self.font.metrics("linespace"), width=1)
        self.planner, self.weeks = context.planner, []
        self.pixels_per_target = 0
        self.bind("<Configure>", lambda _event: self.draw())

    def show(self, campaign, first_text, last_text):
        """campaign a key of the filter or None, the dates as typed (checked already)."""
        self.weeks = self.planner.weekly_outcomes(campaign, first_text, last_text)
        self.draw()

    def draw(self):
        self.delete("all")
        font, line = self.font, self.font.metrics("linespace")
        pad = round(4 * font_unit())
        width, height = max(self.winfo_width(), 100), max(self.winfo_height(), 4 * line)
        draw_legend(self, pad, pad, [(OUTCOME_COLOURS[outcome], OUTCOME_LABELS[outcome])
                                     for outcome in CHART_OUTCOMES], font)
        top = line + 2 * pad
        if not self.weeks:
            self.create_text(width / 2, (top + height) / 2, text="No posted, skipped or "
                             "failed targets in this range.", font=font, tags="empty")
            return
        most = max(sum(counts[outcome] for outcome in CHART_OUTCOMES)
                   for _, counts in self.weeks) or 1
        left = 2 * pad + font.measure(str(most))
        base = height - line - pad
        self.pixels_per_target = (base - top) / most
        self.create_text(left - pad, top, text=str(most), anchor="ne", font=font)
        self.create_text(left - pad, base, text="0", anchor="se", font=font)
        self.create_line(left, base, width - pad, base, fill="#555555")
        self._draw_weeks(left, base, (width - pad - left) / len(self.weeks))

    def _draw_weeks(self, left, base, step):
        """A stacked bar per week; labels as often as they fit beside each other."""
        label_every = 1 + int(self.font.measure("00 Mmm ") // max(step, 1))
        for index, (monday, counts) in enumerate(self.weeks):
            x, bottom = left + index * step, base
            for outcome in CHART_OUTCOMES:
                top = bottom - counts[outcome] * self.pixels_per_target
                if counts[outcome]:
                    self.create_rectangle(x + step * 0.15, top, x + step * 0.85, bottom,
                                          fill=OUTCOME_COLOURS[outcome], outline="",
                                          tags=("bar", outcome, monday.isoformat()))
                bottom = top
            if index % label_every == 0:
                self.create_text(x + step / 2, base, text=monday.strftime("%d %b"),
                                 anchor="n", font=self.font, tags="week")


CALENDAR_STATES = {  # state: (colour, name in the legend)
    "coming": ("#dce8f7", "Coming"), "due": ("#ffcc66", "Due now"),
    "overdue": ("#f4a6a6", "Overdue"), "done": ("#e8e8e8", "Past")}


class CalendarTab(ScrollingTab):
    """A week of the schedules, Monday to Sunday in local time: each time in
    its day's column, due and overdue ones marked. Choosing one chooses its
    schedule on the Schedule tab, and a due one can be posted from here."""

    SHOWS = {"schedules", "campaign_titles"}  # the tables it shows

    def __init__(self, parent, context, schedule_tab, zone=None):
        super().__init__(parent)
        self.context, self.planner, self.schedule_tab = context, context.planner, schedule_tab
        self.zone, self.entries, self.chosen = zone, [], None  # chosen: (schedule id, time)
        self.monday = self.planner.this_week()
        self.font = tkinter.font.nametofont("TkDefaultFont")
        self.body.columnconfigure(0, weight=1)
        self.body.rowconfigure(1, weight=1)
        self.heading = ttk.Label(self.body)
        self.heading.grid(row=0, column=0, sticky="w")
        legend = tk.Canvas(self.body, highlightthickness=0, background=background(), width=1,
                           height=self.font.metrics("linespace"))
        legend.grid(row=0, column=1, sticky="e")
        legend.configure(width=draw_legend(legend, 0, 0, CALENDAR_STATES.values(), self.font))
        frame = focus_frame(self.body)
        frame.grid(row=1, column=0, columnspan=2, sticky="nsew", pady=(6, 0))
        self.week = scrolled(frame, tk.Canvas(frame, highlightthickness=0, background="white",
                                              takefocus=1, width=1, height=round(
                                                  6 * self.font.metrics("linespace"))))
        ring_on_focus(frame, self.week)
        self.detail = wrapping_label(self.body)
        self.detail.grid(row=2, column=0, columnspan=2, sticky="ew")
        buttons = button_row(self.body, (
            ("&Earlier week (PgUp)", lambda: self.turn(-1)),
            ("&This week (Home)", self.this_week), ("Later &week (PgDn)", lambda: self.turn(1)),
            ("Start &posting run (Ctrl+E)", self.start_posting_run)))
        buttons.grid(row=3, column=0, columnspan=2, sticky="ew")
        self.run_button = buttons.winfo_children()[-1]
        self._bind_keys()
        self.bind("<Map>", lambda _event: self.refresh(), add="+")
        self.refresh_job = self.after(REFRESH_MS, self._keep_current)
        self.bind("<Destroy>", lambda _event: self.after_cancel(self.refresh_job), add="+")

    def _bind_keys(self):
        week = self.week
        for key, action in (("<Prior>", lambda: self.turn(-1)), ("<Next>", lambda: self.turn(1)),
                            ("<Home>", self.this_week), ("<Left>", lambda: self.step(-1)),
                            ("<Up>", lambda: self.step(-1)), ("<Right>", lambda: self.step(1)),
                            ("<Down>", lambda: self.step(1)),
                            ("<Return>", self.start_posting_run)):
            week.bind(key, lambda _event, act=action: (act(), "break")[1])
        week.bind("<Button-1>", self._clicked)
        week.bind("<Configure>", lambda _event: self.draw())

    def focus_first(self):
        self.week.focus_set()

    def refresh(self):
        if not self.winfo_viewable():
            return  # drawn when it is shown
        self.entries = self.planner.week(self.monday)
        last = self.monday + datetime.timedelta(days=6)
        self.heading.configure(text=f"Week of {self.monday:%d %b} to {last:%d %b %Y}"
                               + (" (this week)" if self.monday == self.planner.this_week()
                                  else ""))
        self.draw()
        self._show_chosen()

    def _keep_current(self):
        """Due marks change with the clock: a shown calendar follows it."""
        if self.winfo_ismapped():
            self.refresh()
        self.refresh_job = self.after(REFRESH_MS, self._keep_current)

    def turn(self, weeks):
        self.monday += datetime.timedelta(weeks=weeks)
        self.refresh()

    def this_week(self):
        self.monday = self.planner.this_week()
        self.refresh()

    def _key(self, entry):
        return entry.schedule["id"], entry.due_utc

    def chosen_entry(self):
        return next((entry for entry in self.entries if self._key(entry) == self.chosen), None)

    def draw(self):
        """Seven columns of the week's times, each a box with time and title."""
        canvas, font = self.week, self.font
        canvas.delete("all")
        line, pad = font.metrics("linespace"), round(4 * font_unit())
        width = max(canvas.winfo_width(), 7 * 3 * line)
        column = width / 7
        today = local_wall(self.planner.clock(), self.zone).date()
        tops = [line + 2 * pad] * 7
        for day in range(7):
            date = self.monday + datetime.timedelta(days=day)
            if date == today:
                canvas.create_rectangle(day * column, 0, (day + 1) * column, line + 2 * pad,
                                        fill="#cfe0f7", outline="")
            canvas.create_text(day * column + pad, pad, anchor="nw", font=font,
                               text=clipped(f"{date:%a %d %b}", font, column - 2 * pad))
            canvas.create_line(day * column, 0, day * column, 10 ** 5, fill="#cccccc")
        for index, entry in enumerate(self.entries):
            wall = local_wall(entry.due_utc, self.zone)
            day = (wall.date() - self.monday).days
            self._draw_entry(index, entry, wall, day * column + pad / 2, tops[day],
                             column - pad)
            tops[day] += 2 * line + 3 * pad
        canvas.configure(scrollregion=(0, 0, width, max(tops)))

    def _draw_entry(self, index, entry, wall, x, y, width):
        canvas, font, pad = self.week, self.font, round(4 * font_unit())
        line = font.metrics("linespace")
        colour, state = CALENDAR_STATES[entry.state]
        chosen = self._key(entry) == self.chosen
        tags = ("entry", f"entry-{index}")
        canvas.create_rectangle(x, y, x + width, y + 2 * line + 2 * pad, fill=colour,
                                outline=FOCUS_COLOUR if chosen else "#999999",
                                width=3 if chosen else 1, tags=tags)
        when = f"{wall:%H:%M}" + ("" if entry.state in ("coming", "done") else f" {state}")
        for row, text in enumerate((when, entry.schedule["title"])):
            canvas.create_text(x + pad, y + pad + row * line, anchor="nw", font=font,
                               text=clipped(text, font, width - 2 * pad), tags=tags)

    def _clicked(self, event):
        self.week.focus_set()
        found = [tag for tag in self.week.gettags("current") if tag.startswith("entry-")]
        if found:
            self.choose(int(found[0].removeprefix("entry-")))

    def step(self, offset):
        """The next or previous time of the week, by the keyboard."""
        if not self.entries:
            return
        keys = [self._key(entry) for entry in self.entries]
        index = keys.index(self.chosen) + offset if self.chosen in keys else 0
        self.choose(min(max(index, 0), len(self.entries) - 1))

    def choose(self, index):
        entry = self.entries[index]
        self.chosen = self._key(entry)
        tree, iid = self.schedule_tab.tree, str(entry.schedule["id"])
        if tree.exists(iid):
            tree.selection_set(iid)
            tree.focus(iid)
            tree.see(iid)
        self.draw()
        self._show_chosen()
        box = self.week.bbox(f"entry-{index}")
        total = float(self.week["scrollregion"].split()[3])
        if box and not self.week.yview()[0] * total <= box[1] < self.week.yview()[1] * total:
            self.week.yview_moveto(box[1] / total)

    def _show_chosen(self):
        entry = self.chosen_entry()
        due = entry is not None and entry.state in ("due", "overdue")
        self.run_button.state(["!disabled"] if due else ["disabled"])
        if entry is None:
            self.detail.configure(text="Choose a time to see its schedule; arrows move "
                                       "between times, Enter starts a due one's posting run.")
            return
        row = entry.schedule
        said = {"due": "due now: start its posting run here",
                "overdue": "missed; a run started now deals with it and the later ones",
                "done": "past", "coming": "still to come"}[entry.state]
        self.detail.configure(text=f"{quoted(row['title'])}, {row['repeat']}, at "
                                   f"{shown_local(entry.due_utc, self.zone)}: {said}.")

    def start_posting_run(self):
        entry = self.chosen_entry()
        if entry is None or entry.state not in ("due", "overdue"):
            self.context.dialogs.info("Choose a time marked due or overdue first; a run of "
                                      "any campaign can be started on the Campaigns tab.")
            return
        self.schedule_tab.refresh()  # the schedule as stored now, chosen as in the calendar
        tree, iid = self.schedule_tab.tree, str(entry.schedule["id"])
        if tree.exists(iid):
            tree.selection_set(iid)
        self.schedule_tab.start_posting_run()


class CampaignSheets:
    """File > Import campaigns from CSV and Export campaigns to CSV."""

    def __init__(self, context):
        self.context, self.store, self.dialogs = context, context.store, context.dialogs

    def export(self):
        path = self.dialogs.save_file("Export campaigns", "campaigns.csv")
        campaigns = self.store.campaigns()
        if path and self.context.attempt(export_campaigns, path, campaigns,
                                         self.store.identities())[0]:
            self.context.status(f"Exported {len(campaigns)} campaign(s) to {path}.")

    def import_file(self):
        path = self.dialogs.open_file("Import campaigns")
        if not path:
            return
        done, rows = self.context.attempt(review_campaign_sheet, path, self.store)
        if not done:
            return
        if not self.dialogs.review_import(rows):
            self.context.status("Nothing was imported.")
            return
        done, count = self.context.attempt(import_campaign_rows, self.store, rows)
        if done:
            self.context.changed()
            self.context.status(f"Imported {count} campaign(s) from {path}; "
                                f"{len(rows) - count} row(s) left out.")


def work_area(root, scale):
    """The part of the screen a window may use, as (left, top, width, height):
    on Windows the screen less the taskbar, elsewhere less room for a panel."""
    if sys.platform == "win32":
        try:
            import ctypes
            import ctypes.wintypes
            area = ctypes.wintypes.RECT()
            if ctypes.windll.user32.SystemParametersInfoW(0x30, 0, ctypes.byref(area), 0):
                return area.left, area.top, area.right - area.left, area.bottom - area.top
        except (AttributeError, OSError, ValueError):  # SPI_GETWORKAREA is 0x30
            pass
    return (0, 0, root.winfo_screenwidth(),
            root.winfo_screenheight() - round(PANEL_ALLOWANCE * scale))


def fit_window(top, scale, least, wanted):
    """Give a window its minimum and first size, both in pixels at 96 dots per
    inch scaled to the screen, but never more than the work area holds with
    the window's frame, and place it inside that area; return the minimum."""
    left, top_edge, width, height = work_area(top, scale)
    room = [space - round(frame * scale) for space, frame in zip((width, height), FRAME_SIZE)]
    minimum = [min(round(length * scale), space) for length, space in zip(least, room)]
    size = [min(max(low, round(length * scale)), space)
            for low, length, space in zip(minimum, wanted, room)]
    top.minsize(*minimum)
    # An explicit size: the window no longer grows with what it shows.
    top.geometry(f"{size[0]}x{size[1]}+{left + (room[0] - size[0]) // 2}"
                 f"+{top_edge + (room[1] - size[1]) // 2}")
    return minimum


class NoticeBar(ttk.Frame):
    """Notices at the top of the window: never more than a few lines high, so
    they never push the forms out of sight, and dismissed with one click."""

    MAX_LINES = 3

    def __init__(self, parent):
        super().__init__(parent)
        self.text = tk.Text(self, height=1, wrap="word", relief="flat", borderwidth=0,
                            font="TkDefaultFont",
                            highlightthickness=0, foreground="#a00000", takefocus=0,
                            background=background())
        scrolled(self, self.text)
        ttk.Button(self, text="Dismiss", command=self.dismiss).grid(row=0, column=2, padx=(6, 0))
        self.text.bind("<Configure>", lambda _event: self._fit())

    def show(self, notices):
        self.text.configure(state="normal")
        self.text.delete("1.0", "end")
        self.text.insert("1.0", "\n".join(notices))
        self.text.configure(state="disabled")
        if notices:
            self.grid()
            self._fit()
        else:
            self.grid_remove()

    def get(self):
        return self.text.get("1.0", "end-1c")

    def dismiss(self):
        self.show([])

    def _fit(self):
        lines = (self.text.count("1.0", "end", "displaylines") or (1,))[0]
        height = max(1, min(self.MAX_LINES, lines))
        if int(self.text["height"]) != height:
            self.text.configure(height=height)


class PosterWindow:
    """The main window: the notebook of tabs, the notices, the refresh tick and
    closing. Every change goes to the store at once; the window rereads the
    store when another window has changed it."""

    def __init__(self, root, folder, environ=None, zone=None, clock=utc_now, dialogs=None):
        self.root, self.folder, self.environ, self.zone = root, folder, environ, zone
        self.dialogs = dialogs or Dialogs(root, zone)
        self.panel, self.closed, self.seen_counts = None, False, {}
        root.title(APP_NAME)
        self.scale = max(1.0, root.winfo_fpixels("1i") / 96)
        self.min_size = fit_window(root, self.scale, MIN_SIZE, WINDOW_SIZE)
        root.protocol("WM_DELETE_WINDOW", self.close)
        self.store, kept, reason = Store.open(folder)
        self.planner = Planner(self.store, environ, zone, clock)
        self._build()
        notices = []
        if kept:
            notices.append(f"The data file was damaged ({reason}). It was kept as {kept}, "
                           f"and the program started with a new, empty data file.")
        if self.store.read_only:
            notices.append(self.store.read_only)
        # Backups of data found damaged or emptied would push the good ones out, so
        # a session that keeps such data takes none.
        self.backing_up = not (kept or self.store.found_empty) or self._offer_backup(kept)
        if self.backing_up and (kept or self.store.found_empty):
            notices.append("Your data was restored from the newest backup.")
        # Once the window is up: a day's backup of years of data takes a moment.
        root.after(BACKUP_DELAY_MS, self._back_up, self.store.back_up_if_due)
        if not self.store.read_only:
            notices += self._import_old_campaigns()
            notices += self._mark_cut_off_runs()
        self.seen_version = self.store.data_version()
        self.reload()
        due = self.planner.newly_due(self.schedule_tab.rows)
        if due:
            notices.append(f"{len(due)} schedule(s) fell due while the program was closed: "
                           + count_and_first([self.planner.due_text(row) for row in due])
                           + ". They are marked on the Schedule tab.")
        self.notices.show(notices)
        self._selected_tab().focus_first()
        self.tick_job = root.after(REFRESH_MS, self._tick)

    def _build(self):
        self.activity = tk.StringVar(self.root, name="activity")
        self._style()
        self._build_menu()
        self.root.rowconfigure(1, weight=1)  # only the tabs shrink in a small window
        self.root.columnconfigure(0, weight=1)
        self.notices = NoticeBar(self.root)
        self.notices.grid(row=0, column=0, sticky="ew", padx=8, pady=(6, 0))
        self.notices.grid_remove()
        self.tabs = ttk.Notebook(self.root)
        self.tabs.grid(row=1, column=0, sticky="nsew", padx=8, pady=6)
        bottom = ttk.Frame(self.root, padding=(8, 0, 8, 6))
        bottom.grid(row=2, column=0, sticky="ew")
        bottom.columnconfigure(0, weight=1)
        wrapping_label(bottom, textvariable=self.activity).grid(row=0, column=0, sticky="ew")
        wrapping_label(bottom, text=environment_status(self.environ)).grid(
            row=1, column=0, sticky="ew")
        self.folder_label = wrapping_label(bottom, text=f"Data: {self.folder}")
        self.folder_label.grid(row=2, column=0, sticky="ew")
        self.bottom_buttons = button_row(bottom, (("&Open data folder", self.open_data_folder),))
        self.bottom_buttons.grid(row=2, column=1, sticky="e")
        self.context = Context(self.planner, self.dialogs, self.activity.set, self.reload,
                               self.start_run, self.continue_run)
        self.campaigns_tab = CampaignsTab(self.tabs, self.context)
        self.identities_tab = IdentitiesTab(self.tabs, self.context, self.environ)
        self.schedule_tab = ScheduleTab(self.tabs, self.context, self.zone)
        self.reports_tab = ReportsTab(self.tabs, self.context, self.zone)
        self.calendar_tab = CalendarTab(self.tabs, self.context, self.schedule_tab, self.zone)
        self.sheets = CampaignSheets(self.context)
        self.tab_list = (self.campaigns_tab, self.identities_tab, self.schedule_tab,
                         self.reports_tab, self.calendar_tab)
        for tab, title in zip(self.tab_list, ("&Campaigns", "&Identities", "Sc&hedule",
                                              "&Reports", "Ca&lendar")):
            text, underline = mnemonic(title)
            self.tabs.add(tab, text=text, underline=underline)
        self._bind_keys()

    def _style(self):
        """Table rows as tall as their text, and a drop-down that shows when it
        has the keyboard, at any scaling."""
        style = ttk.Style(self.root)
        font = tkinter.font.nametofont("TkDefaultFont")
        style.configure("Treeview", rowheight=font.metrics("linespace") + round(4 * font_unit()))
        style.map("TCombobox", fieldbackground=[("readonly", "focus", "#cfe0f7"),
                                                ("readonly", background()),
                                                ("disabled", background())])

    def _build_menu(self):
        menu = tk.Menu(self.root)
        self.data_menu = tk.Menu(menu, tearoff=False)
        for label, command in (
                ("&Restore a backup\u2026", self.restore_backup),
                (f"&Import {OLD_FILE_NAME} again",
                 lambda: self.notices.show(self._import_old_campaigns(again=True))),
                ("&Open data folder", self.open_data_folder),
                ("Import &campaigns from CSV\u2026", lambda: self.sheets.import_file()),
                ("&Export campaigns to CSV\u2026", lambda: self.sheets.export())):
            text, underline = mnemonic(label)
            self.data_menu.add_command(label=text, underline=underline, command=command)
        menu.add_cascade(label="File", underline=0, menu=self.data_menu)
        self.root.configure(menu=menu)

    def _bind_keys(self):
        """Every action from the keyboard, from anywhere in the window."""
        root = self.root
        for key, action in (("n", self.new), ("s", self.save), ("e", self.start_posting_run)):
            for letter in (key, key.upper()):  # with Caps Lock on, too
                root.bind(f"<Control-{letter}>", lambda _event, act=action: act())
        for number, tab in enumerate(self.tab_list, 1):
            root.bind(f"<Alt-Key-{number}>", lambda _event, chosen=tab: self.tabs.select(chosen))
        # Before the notebook's own Alt bindings, which then choose tabs by their letters.
        root.bind("<Alt-Key>", self._access_key)
        self.tabs.enable_traversal()  # Ctrl+Tab, Ctrl+PageDown and their reverse, anywhere
        for key in ("<Return>", "<KP_Enter>"):
            root.bind_class("TButton", key, lambda event: event.widget.invoke())
        self.tabs.bind("<<NotebookTabChanged>>",
                       lambda _event: self._selected_tab().focus_first())
        root.bind("<FocusIn>", self._reveal, add="+")
        root.bind("<Configure>", lambda _event: [tab.fit_later() for tab in self.tab_list],
                  add="+")

    def _access_key(self, event):
        """Alt and an underlined letter press that button of the tab in front
        or of the bottom row."""
        key = event.keysym.lower()
        for button in (*widgets(self._selected_tab()), *widgets(self.bottom_buttons)):
            if (isinstance(button, ttk.Button) and button.winfo_ismapped()
                    and button.instate(["!disabled"])):
                text, index = str(button["text"]), int(button["underline"])
                if 0 <= index < len(text) and text[index].lower() == key:
                    button.focus_set()
                    button.invoke()
                    return "break"
        return None

    def _reveal(self, event):
        """A field that gets the keyboard in a tab that scrolls comes into sight."""
        for tab in self.tab_list:
            if str(event.widget).startswith(str(tab.body) + "."):
                tab.reveal(event.widget)

    # What the store holds

    def reload(self):
        """The tabs whose tables changed since they were shown show what the
        store holds now, keeping choices and typing; the others stay as they
        are, so a change elsewhere never rereads the whole history."""
        counts = self.store.change_counts()
        changed = {name for name, counter in counts.items()
                   if self.seen_counts.get(name) != counter}
        self.seen_counts = counts
        for tab in self.tab_list:
            if changed & tab.SHOWS:
                tab.refresh()

    def _tick(self):
        """Runs every few seconds: refresh after changes elsewhere, announce what fell due."""
        self.root.after_cancel(self.tick_job)  # when called out of turn
        try:
            version = self.store.data_version()
            if version != self.seen_version:
                self.seen_version = version
                self.reload()
            else:
                self.schedule_tab.show_states()
            due = self.planner.newly_due(self.schedule_tab.rows)
            if due:
                self.activity.set("Due now: " + count_and_first(
                    [self.planner.due_text(row) for row in due]) + ". Start it from the "
                    "Schedule tab.")
                self.root.bell()
        except sqlite3.Error as error:  # a box every few seconds would be worse
            self.activity.set(f"The data file cannot be read just now: {error}")
        finally:
            self.tick_job = self.root.after(REFRESH_MS, self._tick)

    # The data file

    def _back_up(self, take):
        """A backup that fails must not stop the program: it is logged."""
        if not self.backing_up:
            return
        try:
            take(self.planner.clock())
        except (ValueError, OSError, sqlite3.Error) as error:
            log_error(self.folder, f"Backup failed: {error}")

    def _offer_backup(self, kept):
        """After damage, or with an empty data file, offer the newest backup;
        return whether it was restored."""
        backups = list_backups(self.folder)
        if not backups:
            return False
        newest = backups[0]
        what = "was damaged" if kept else "is empty"
        if not self.dialogs.ask(
                f"The data file {what}. Restore the newest backup, from "
                f"{shown_local(newest.taken_utc, self.zone)}, with {newest.campaigns} "
                f"campaign(s) and {newest.runs} run(s)?"):
            return False
        return self.context.attempt(self.store.restore, newest)[0]

    def restore_backup(self):
        backups = list_backups(self.folder)
        if not backups:
            self.dialogs.info("There is no backup yet. The program keeps one a day, in the "
                              f"{BACKUP_FOLDER_NAME} folder beside the data.")
            return
        if not self.campaigns_tab.may_discard():
            return
        chosen = self.dialogs.choose_backup(backups)
        if chosen is not None and self.context.attempt(self.store.restore, chosen)[0]:
            self.campaigns_tab.current = None
            self.reload()
            self.activity.set(f"Restored the backup of {shown_local(chosen.taken_utc, self.zone)}."
                              " The data as it was before is kept as a backup too.")

    def _import_old_campaigns(self, again=False):
        path = os.path.join(self.folder, OLD_FILE_NAME)
        if again and not os.path.exists(path):
            return [f"There is no {OLD_FILE_NAME} in {self.folder}."]
        if os.path.exists(path):
            self.activity.set(f"Importing {OLD_FILE_NAME}\u2026")
            self.root.update()  # a large file takes seconds: the window says why it waits
        done, result = self.context.attempt(self.store.import_campaigns_file, path, again)
        self.activity.set("")
        if not done or result is None:
            return []
        if again:
            self.reload()
        notices = [f"Imported {len(result.imported)} campaign(s) from {OLD_FILE_NAME}, which "
                   f"stays where it is. Choose an identity for each before posting."]
        if result.repaired:
            notices.append("Changed while importing: " + count_and_first(
                [f"{label}: {what}" for label, what in result.repaired]))
        if result.skipped:
            notices.append("Not imported: " + count_and_first(
                [f"{label}: {problem}" for label, problem in result.skipped]))
        return notices

    def _mark_cut_off_runs(self):
        try:
            cut_off = self.planner.interrupt_cut_off_runs()
        except (ValueError, OSError, sqlite3.Error) as error:  # no box at start for this
            log_error(self.folder, f"Runs cut off could not be marked: {error}")
            return []
        if not cut_off:
            return []
        return [f"{cut_off} posting run(s) did not end when the program last ran. Their "
                "unmarked targets are marked Interrupted; continue them from the Reports tab."]

    def open_data_folder(self):
        self.context.attempt(open_folder, self.folder)

    # Keys, runs and closing

    def _selected_tab(self):
        return self.tabs.nametowidget(self.tabs.select())

    def new(self):
        tab = self._selected_tab()
        if not hasattr(tab, "new"):
            self.tabs.select(self.campaigns_tab)
            tab = self.campaigns_tab
        tab.new()

    def save(self):
        tab = self._selected_tab()
        if hasattr(tab, "save"):
            tab.save()

    def start_posting_run(self):
        tab = self._selected_tab()
        if not hasattr(tab, "start_posting_run"):
            self.tabs.select(self.campaigns_tab)
            tab = self.campaigns_tab
        tab.start_posting_run()

    def start_run(self, campaign_id, schedule):
        self._show_run(self.planner.begin_run, campaign_id, schedule)

    def continue_run(self, run_id):
        self._show_run(self.planner.continue_run, run_id)

    def _show_run(self, begin, *arguments):
        if self.panel is not None and self.panel.open:
            self.panel.top.lift()
            self.activity.set("A posting run is open already; finish it first.")
            return
        done, run = self.context.attempt(begin, *arguments)
        self.reload()
        if not done:
            return
        self.root.clipboard_clear()
        self.root.clipboard_append(run.campaign["message"])
        self.panel = PostingPanel(self.root, self.context, run, self.scale,
                                  on_change=self.reports_tab.refresh)
        self.activity.set(f"Posting {quoted(run.campaign['title'])}: the message is on the "
                          "clipboard.")

    def close(self):
        if not self.campaigns_tab.may_discard():
            return
        if self.panel is not None and self.panel.open and not self.dialogs.ask(
                "A posting run is open. Finish it and quit? Edge closes too."):
            return
        self.shut_down()

    def shut_down(self):
        if self.closed:
            return
        self.closed = True
        if self.panel is not None and self.panel.open:
            self.panel.finish()
        self.root.after_cancel(self.tick_job)
        self._back_up(self.store.back_up)
        self.store.close()
        self.root.destroy()


def message_preview(message, lines=3, width=120):
    """The first lines of a message, short enough to draw at once however long
    the message is."""
    head = [line[:width] for line in message[:lines * width].splitlines()[:lines]]
    shown = "\n".join(head)
    if shown == message:
        return shown
    return f"{shown}\u2026\n({len(message):,} characters in all)"


class PostingPanel:
    """The posting run: lists the targets, has them opened in Edge a batch at a
    time, and records what the user marks."""

    def __init__(self, root, context, run, scale, on_change):
        self.context, self.store, self.run = context, context.store, run
        self.on_change = on_change
        self.targets, self.outcomes = run.campaign["targets"], list(run.outcomes)
        self.message, self.open, self.events = run.campaign["message"], True, queue.Queue()
        self.session, self.sent = None, set()  # positions handed to the session
        self.log_folder = os.path.dirname(self.store.path)
        self.top = tk.Toplevel(root)
        self.top.title(f"Posting run: {run.campaign['title']}")
        self.top.minsize(*(round(length * scale) for length in PANEL_MIN_SIZE))
        self.top.protocol("WM_DELETE_WINDOW", self.finish)
        body = ttk.Frame(self.top, padding=8)
        body.pack(fill="both", expand=True)
        wrapping_label(body, text=(
            f"Posting {quoted(run.campaign['title'])} as {run.identity_name}. Edge opens the "
            "targets; the message is on the clipboard. In each tab, paste the message and post "
            "it yourself, then mark the target here.")).pack(side="top", fill="x")
        self.preview = wrapping_label(body, text=message_preview(self.message),
                                      foreground="#505050")
        self.preview.pack(side="top", fill="x")
        self.now, self.problem = tk.StringVar(), tk.StringVar()
        wrapping_label(body, textvariable=self.now).pack(side="top", fill="x")
        wrapping_label(body, textvariable=self.problem, foreground="#a00000").pack(
            side="top", fill="x")
        button_row(body, (("Continue run", self.continue_run),
                          ("Copy message again", self.copy_message),
                          ("Finish run", self.finish))).pack(side="bottom", fill="x")
        button_row(body, (("Posted", lambda: self.mark("posted")),
                          ("Skipped", lambda: self.mark("skipped")),
                          ("Open again", self.open_again))).pack(side="bottom", fill="x")
        frame, self.tree = tree_view(body, ("Target", "Status", "Detail"), (260, 90, 200))
        frame.pack(fill="both", expand=True, pady=(6, 0))
        self.tree.tag_configure("current", background="#fff2b3")
        for position, url in enumerate(self.targets):
            self.tree.insert("", "end", iid=str(position),
                             values=(url, OUTCOME_LABELS[self.outcomes[position]], ""))
        self.continue_run()
        self.poll_job = self.top.after(POLL_MS, self._poll)

    def _log(self, text):
        log_error(self.log_folder, f"Posting {quoted(self.run.campaign['title'])}: {text}")

    def _record(self, marks):
        """(position, outcome, detail) marks, shown and stored in one transaction."""
        for position, outcome, detail in marks:
            self.outcomes[position] = outcome
            self.tree.item(str(position), values=(self.targets[position],
                                                  OUTCOME_LABELS[outcome], detail))
        if marks:
            self.context.attempt(self.store.set_outcomes, self.run.run_id, marks)

    def _poll(self):
        marks = []
        while not self.events.empty():  # only this thread takes from the queue
            kind, position, text = self.events.get_nowait()
            if position is None:
                self._session_ended(kind, text)
            elif self.outcomes[position] not in DONE_OUTCOMES:  # the user's mark stands
                marks.append((position, kind, text))
        self._record(marks)
        if marks:
            self._show_current()
        self.poll_job = self.top.after(POLL_MS, self._poll)

    def _session_ended(self, kind, text):
        self.session = None
        self.sent.clear()
        self.problem.set(text)
        if kind == "not_started" and self.context.attempt(
                self.store.run_not_started, self.run.run_id, text)[1]:
            for position in range(len(self.targets)):
                self.outcomes[position] = "not_started"
                self.tree.item(str(position), values=(self.targets[position],
                                                      OUTCOME_LABELS["not_started"], ""))
        self._show_current()
        self.on_change()

    def _current(self):
        """The target to post next: the first open in Edge and not marked."""
        return next((position for position, outcome in enumerate(self.outcomes)
                     if outcome == "opened"), None)

    def _to_open(self):
        return [position for position, outcome in enumerate(self.outcomes)
                if outcome not in DONE_OUTCOMES and position not in self.sent]

    def _show_current(self, marked=""):
        for iid in self.tree.tag_has("current"):
            self.tree.item(iid, tags=())
        current = self._current()
        if current is None:
            parts = [marked, "No target is open in Edge and unmarked."]
        else:
            self.tree.item(str(current), tags=("current",))
            self.tree.see(str(current))
            parts = [marked, f"Now: target {current + 1} of {len(self.targets)}, "
                             f"{self.targets[current]}."]
        left = len(self._to_open())
        if left:
            parts.append(f"{left} target(s) not opened yet: Continue run opens up to "
                         f"{BATCH_SIZE} more.")
        self.now.set(" ".join(part for part in parts if part))

    def _open(self, positions):
        if self.session is None:
            self.session = PostingSession(self.run.profile, self.run.identity_name,
                                          self.targets, self.events, self._log)
            self.session.start()
        self.session.open(positions)
        self.sent.update(positions)
        for position in positions:
            self.tree.item(str(position), values=(self.targets[position], "Opening\u2026", ""))
        self.problem.set("")
        self._show_current()

    def continue_run(self):
        """Open the next batch of targets not marked Posted or Skipped."""
        positions = self._to_open()[:BATCH_SIZE]
        if positions:
            self._open(positions)
        else:
            self.problem.set("Every target is marked or open in Edge already.")

    def open_again(self):
        chosen = [int(iid) for iid in self.tree.selection()]
        done = [position for position in chosen if self.outcomes[position] in DONE_OUTCOMES]
        if not chosen or done:
            self.problem.set(
                "Choose in the list the target to open again." if not chosen else
                f"{self.targets[done[0]]} is marked {OUTCOME_LABELS[self.outcomes[done[0]]]}, "
                "so it is not opened again in this run.")
            return
        self._open(chosen)

    def mark(self, outcome):
        chosen = [int(iid) for iid in self.tree.selection()]
        said = ""
        if not chosen and self._current() is not None:
            chosen = [self._current()]
            said = f"Marked {self.targets[chosen[0]]} as {OUTCOME_LABELS[outcome]}."
        if not chosen:
            self.problem.set("Choose in the list the target to mark.")
            return
        self._record([(position, outcome, "") for position in chosen])
        self._show_current(said)
        self.on_change()

    def copy_message(self):
        self.top.clipboard_clear()
        self.top.clipboard_append(self.message)

    def finish(self):
        if self.session is not None:
            self.session.finish()
        marks = [(position, "unmarked", "") for position, outcome in enumerate(self.outcomes)
                 if outcome in ("waiting", "opened")]
        self.context.attempt(self.context.planner.end_run, self.run, marks)
        self.open = False
        self.top.after_cancel(self.poll_job)
        self.top.destroy()
        self.on_change()
        self.context.status("The posting run is finished; see it on the Reports tab.")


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
