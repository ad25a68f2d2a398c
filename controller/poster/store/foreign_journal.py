"""A rollback journal beside the data file that is not the file's own.

SQLite plays a journal it finds beside a file back into it, to undo a change
that was cut off. A sync program can bring the journal of another computer's
copy of the data; played back here it would write that copy's pages into this
file and damage it. Such a journal is moved into the backups folder unused."""

import os
import struct
import time

from poster.store.connection import BUSY_SECONDS, move_aside

JOURNAL_MAGIC = bytes.fromhex("d9d505f920a163d7")
SETTLE_SECONDS = 1  # a journal that stays unchanged this long is left over
# A change cut off while writing the file has written page 1 first, just after
# its journal: the file is at most this much newer than its own journal.
OWN_WRITE_SECONDS = 2
CHANGE_COUNTER = slice(24, 28)  # in page 1: moves on with every change of the file


def left_over_journal(journal):
    """True when the journal at that path is still there once it stopped
    changing; a change of another window ends within moments and takes its
    journal with it."""
    deadline = time.monotonic() + BUSY_SECONDS
    seen = None
    while True:
        try:
            found = os.stat(journal)
        except FileNotFoundError:
            return False
        now = (found.st_size, found.st_mtime_ns)
        if now == seen or time.monotonic() > deadline:
            return True
        seen = now
        time.sleep(SETTLE_SECONDS)


def journaled_first_page(journal):
    """The page 1 the journal would put back, or None when it puts back no page 1."""
    with open(journal, "rb") as stream:
        header = stream.read(28)
        if len(header) < 28 or header[:8] != JOURNAL_MAGIC:
            return None  # not a journal SQLite would play back
        sector_size, page_size = struct.unpack(">II", header[20:28])
        # A change writes page 1 first, so it is the first page its journal keeps.
        stream.seek(sector_size)
        record = stream.read(4 + page_size)
    if len(record) < 4 + page_size or struct.unpack(">I", record[:4])[0] != 1:
        return None
    return record[4:]


def is_foreign(path, journal):
    """Whether the journal was made for another file than the one at path.
    The file's own journal keeps the page 1 the file has now, unless the change
    was cut off while writing the file: then page 1 is one change further."""
    original = journaled_first_page(journal)
    if original is None:
        return False  # nothing to tell by: SQLite decides, as it always did
    with open(path, "rb") as stream:
        current = stream.read(len(original))
    if current == original:
        return False
    one_further = (int.from_bytes(current[CHANGE_COUNTER], "big")
                   == int.from_bytes(original[CHANGE_COUNTER], "big") + 1)
    written_after = os.path.getmtime(path) - os.path.getmtime(journal)
    return not (one_further and 0 <= written_after <= OWN_WRITE_SECONDS)


def move_foreign_journal(path, backups):
    """Move a journal that is not the own of the data file at path into the
    folder backups before SQLite plays it back; return its new path, or None
    when there is none."""
    journal = path + "-journal"
    if not (os.path.exists(journal) and os.path.isfile(path) and os.path.getsize(path)
            and left_over_journal(journal) and is_foreign(path, journal)):
        return None
    os.makedirs(backups, exist_ok=True)
    return move_aside(journal, backups, "from-another-computer")
