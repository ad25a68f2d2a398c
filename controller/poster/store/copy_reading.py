"""A copy of the data, read into a temporary file at this program's version,
so that it can be compared with the data and merged into it.

The copy itself is never changed. A copy from an earlier version is brought up
to date in the temporary file as the data file would be, so rows from before
get the same uids in both; of a damaged copy, what can still be read."""

import collections
import contextlib
import os
import pathlib
import sqlite3

from poster.store.connection import TEXT_FACTORY
from poster.store.errors import CopyUnreadable
from poster.store.salvage import salvage
from poster.store.schema import BEFORE_CHART_COUNTS, SCHEMA_VERSION, upgrade
from poster.unfinished_files import scratch_file

SQLITE_HEADER = b"SQLite format 3\0"
USER_VERSION = slice(60, 64)  # where the file's header keeps the schema version

# path: the temporary file; skipped: {table: stretches of rows that could not be read}
Reading = collections.namedtuple("Reading", "path skipped")


def open_unchanging(path):
    """A read-only connection that takes no locks and leaves any journal
    beside the copy alone: nobody writes a copy."""
    uri = pathlib.Path(os.path.abspath(path)).as_uri() + "?mode=ro&immutable=1"
    db = sqlite3.connect(uri, uri=True, isolation_level=None)
    db.text_factory = TEXT_FACTORY
    return db


def schema_version(path):
    """The schema version in the header of the file at path."""
    try:
        with open(path, "rb") as stream:
            header = stream.read(100)
    except OSError as error:
        raise CopyUnreadable(f"it cannot be opened: {error.strerror or error}") from None
    if not header.startswith(SQLITE_HEADER):
        raise CopyUnreadable("it is not a data file of this program")
    version = int.from_bytes(header[USER_VERSION], "big")
    if version > SCHEMA_VERSION:
        raise CopyUnreadable("it was written by a newer version of this program; install "
                             "that version on this computer to merge it")
    return version


def read_into(path, target):
    """Fill the empty database target with the copy at path; return the
    stretches of rows skipped as Reading.skipped."""
    version = schema_version(path)
    with contextlib.closing(open_unchanging(path)) as source:
        try:
            whole = source.execute("PRAGMA quick_check").fetchone()[0] == "ok"
        except sqlite3.DatabaseError:
            whole = False
        if whole:
            try:
                source.backup(target)
                return {}
            except sqlite3.DatabaseError:  # damage the quick check does not look for
                pass
        target.execute("BEGIN")
        upgrade(target, min(max(version, 1), BEFORE_CHART_COUNTS))
        skipped = salvage(source, target)
        target.execute("COMMIT")
        return skipped


@contextlib.contextmanager
def readable_copy(path, data_folder):
    """A Reading of the copy at path, in a temporary file at this program's
    schema version, removed afterwards (or at the next start, when the program
    is killed meanwhile). CopyUnreadable says why there is none."""
    scratch = scratch_file(data_folder, "poster-copy.sqlite3")
    temporary = scratch.part
    try:
        with contextlib.closing(sqlite3.connect(temporary, isolation_level=None)) as target:
            skipped = read_into(path, target)
            target.execute("BEGIN")
            upgrade(target)
            target.execute("COMMIT")
        yield Reading(temporary, skipped)
    finally:
        with contextlib.suppress(OSError):  # else the next start removes it
            with contextlib.suppress(FileNotFoundError):
                os.remove(temporary + "-journal")
            os.remove(temporary)
            scratch.done()
