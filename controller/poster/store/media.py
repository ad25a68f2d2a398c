"""The program's own copies of campaigns' pictures and videos, in the media
folder beside the data. Each is stored once, named by the SHA-256 of its
content: the data and every backup refer to the same file, so a backup copies
no picture again, and moving or deleting the original loses nothing. A file
goes only when neither the data nor any kept backup refers to it."""

import contextlib
import datetime
import hashlib
import os
import sqlite3
import tempfile
import time

from poster.paths import MEDIA_FOLDER_NAME
from poster.media_formats import (
    MediaItem, open_media_file, read_head, stored_name, STORED_NAME)
from poster.store.backups import backups_folder, SQLITE_MAGIC
from poster.store.conflict_copies import find_copies
from poster.store.connection import open_read_only

CHUNK = 1024 * 1024  # a video may be gigabytes: copied a piece at a time
# A file kept for a form not saved yet refers to nothing; it is spared this long.
UNSAVED_GRACE = datetime.timedelta(days=1)
PARTIAL_SUFFIX = ".partial"
MEDIA_QUERY = "SELECT sha256, format, name, size FROM campaign_media"


def media_folder(folder):
    return os.path.join(folder, MEDIA_FOLDER_NAME)


def keep_media_file(media, path):
    """Check the file at path and copy it into the folder media under its
    content's name, unless a copy is there already; return its MediaItem.
    The copy is written under a temporary name and renamed when complete, so
    a copy cut off half way is never taken for the file."""
    name, source = os.path.basename(path), open_media_file(path)
    digest, partial = hashlib.sha256(), None
    try:
        with source:
            format_name, size = read_head(source, path)
            os.makedirs(media, exist_ok=True)
            source.seek(0)
            handle, partial = tempfile.mkstemp(dir=media, prefix=".", suffix=PARTIAL_SUFFIX)
            with os.fdopen(handle, "wb") as copy:
                while chunk := source.read(CHUNK):
                    digest.update(chunk)
                    copy.write(chunk)
        item = MediaItem(digest.hexdigest(), format_name, name, size)
        target = os.path.join(media, stored_name(item))
        if os.path.exists(target):
            with contextlib.suppress(OSError):  # kept again now: spared as a new one is
                os.utime(target)
        else:
            try:
                os.replace(partial, target)
            except PermissionError:  # another window stored it just now and has it open
                if not os.path.exists(target):
                    raise
        return item
    except OSError as error:
        raise ValueError(f"\u201c{name}\u201d could not be copied into {media}: "
                         f"{error.strerror or error}.") from None
    finally:
        if partial and os.path.exists(partial):
            os.remove(partial)


def referenced_media(path):
    """The stored file names the database file at path refers to; none for a
    file from before campaigns had pictures. Raises sqlite3.Error when the
    file cannot be read."""
    with contextlib.closing(open_read_only(path)) as db:
        if not db.execute("SELECT 1 FROM sqlite_master WHERE type = 'table' "
                          "AND name = 'campaign_media'").fetchone():
            return set()
        return {stored_name(MediaItem(*row)) for row in db.execute(MEDIA_QUERY)}


def keepers(folder):
    """Every database whose pictures must stay: each file of the backups folder
    that is a database (backups, and the copies from other computers kept
    there), and the copies beside the data not yet merged."""
    paths = [copy.path for copy in find_copies(folder)]
    with contextlib.suppress(OSError), os.scandir(backups_folder(folder)) as entries:
        for entry in entries:
            with contextlib.suppress(OSError), open(entry.path, "rb") as stream:
                if stream.read(len(SQLITE_MAGIC)) == SQLITE_MAGIC:
                    paths.append(entry.path)
    return paths


def backup_under_way(folder, now):
    """Whether another window is writing a backup now: what it copies is not
    known until it is done. One left over by a program that was cut off,
    older than UNSAVED_GRACE, does not count."""
    with contextlib.suppress(OSError), os.scandir(backups_folder(folder)) as entries:
        return any(entry.name.endswith(PARTIAL_SUFFIX)
                   and now - entry.stat().st_mtime < UNSAVED_GRACE.total_seconds()
                   for entry in entries)
    return False


def sweep_media(folder, live, now=None):
    """Delete the stored files of the data in folder that neither live (the
    names the data refers to now) nor any backup refers to, and that are
    older than UNSAVED_GRACE; return the names deleted. When a backup cannot
    be read, what it needs is not known and nothing is deleted."""
    now = time.time() if now is None else now
    media = media_folder(folder)
    try:
        with os.scandir(media) as found:
            entries = list(found)
    except OSError:  # no media folder: nothing to sweep
        return []
    if backup_under_way(folder, now):
        return []
    needed = set(live)
    try:
        for path in keepers(folder):
            needed |= referenced_media(path)
    except sqlite3.Error:
        return []
    deleted = []
    for entry in entries:
        sweepable = STORED_NAME.fullmatch(entry.name) or entry.name.endswith(PARTIAL_SUFFIX)
        if not sweepable or entry.name in needed:
            continue
        with contextlib.suppress(OSError):  # open elsewhere, say in Edge: it goes next time
            if now - entry.stat().st_mtime >= UNSAVED_GRACE.total_seconds():
                os.remove(entry.path)
                deleted.append(entry.name)
    return sorted(deleted)
