"""Backups: whole copies of the database made with SQLite's backup API, which
copies a consistent state even while another window writes. Their names carry
the UTC time they were taken, so that they sort by time."""

import collections
import contextlib
import datetime
import itertools
import os
import re
import sqlite3

from poster.paths import BACKUP_FOLDER_NAME, DATABASE_NAME
from poster.clock import UTC
from poster.store.schema import SCHEMA_VERSION
from poster.store.connection import open_read_only

KEEP_DAILY, KEEP_WEEKLY = 7, 4  # how many daily and weekly backups are kept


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
