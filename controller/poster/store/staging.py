"""The rows of a file being imported, kept in a temporary SQLite file while the
user looks them over: a file of two hundred thousand rows is read, shown and
saved a page at a time, never all of it in memory."""

import contextlib
import json
import os
import sqlite3
import weakref

from poster.unfinished_files import scratch_file

PAGE = 500  # rows read back at a time


class StagedRows:
    """A sequence of rows, each a tuple of what JSON holds, added in order on
    one thread and read back (by index, by slice, in order) on others once
    finished; make(*values) turns each back into what was added. A row has a
    key (a text to find the first row with it) and is good or not. close()
    removes the file."""

    def __init__(self, data_folder, make=tuple):
        self.make, self.added, self.good_ones = make, 0, 0
        scratch = scratch_file(data_folder, "poster-import.sqlite3")
        self.path = scratch.part
        # Used by one thread at a time: the one reading the file, then the window, then
        # the one saving; a scratch file, so nothing is journaled or synced.
        self.db = sqlite3.connect(self.path, check_same_thread=False, isolation_level=None)
        # Removed by close(), or else once nothing refers to the rows any more.
        self._remove = weakref.finalize(self, remove_file, self.db, self.path, scratch)
        self.db.execute("PRAGMA journal_mode = OFF")
        self.db.execute("PRAGMA synchronous = OFF")
        self.db.execute("CREATE TABLE rows (id INTEGER PRIMARY KEY, key TEXT, number INTEGER, "
                        "good INTEGER, record TEXT)")
        self.db.execute("CREATE INDEX rows_by_key ON rows (key, id)")
        self.db.execute("BEGIN")

    def add(self, key, number, good, row):
        """Add row, whose row number in its file is number."""
        self.db.execute("INSERT INTO rows (key, number, good, record) VALUES (?, ?, ?, ?)",
                        (key, number, good, json.dumps(row, ensure_ascii=False)))
        self.added += 1
        self.good_ones += bool(good)

    def first_with(self, key):
        """The number of the first row added with key, or None."""
        found = self.db.execute("SELECT number FROM rows WHERE key = ? ORDER BY id LIMIT 1",
                                (key,)).fetchone()
        return found and found[0]

    def finish(self):
        """Every row is added: from now on the rows are read."""
        self.db.execute("COMMIT")

    def good(self):
        return self.good_ones

    def __len__(self):
        return self.added

    def __getitem__(self, index):
        if isinstance(index, slice):
            start, stop, _ = index.indices(self.added)
            return self._read(start, max(stop - start, 0))
        if not -self.added <= index < self.added:
            raise IndexError(index)
        return self._read(index % self.added, 1)[0]

    def __iter__(self):
        for start in range(0, self.added, PAGE):
            yield from self._read(start, PAGE)

    def _read(self, start, count):
        return [self.make(*json.loads(record)) for (record,) in self.db.execute(
            "SELECT record FROM rows WHERE id > ? AND id <= ? ORDER BY id",
            (start, start + count))]

    def close(self):
        self._remove()


def remove_file(db, path, scratch):
    db.close()
    with contextlib.suppress(OSError):  # else the next start removes it
        os.remove(path)
        scratch.done()
