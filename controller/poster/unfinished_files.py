"""Files written under a temporary name beside the user's own files, or
folders of them. Each one has a record under the data folder, locked while its
writer lives, so that what a killed writer left is removed at the next start,
and nothing else."""

import contextlib
import os
import re
import shutil
import tempfile
import uuid

from poster.file_lock import FileLock, LockHeld


RECORDS_FOLDER = "unfinished-files"  # under the data folder
PART_SUFFIX = ".part"
# The only names removed: the chosen name, a token of this program and the suffix.
PART_NAME = re.compile(r".+\.[0-9a-f]{12}" + re.escape(PART_SUFFIX))
RECORD_NAME = re.compile(r"[0-9a-f]{12}\.lock")


class UnfinishedFile:
    """The temporary path `part` beside `final`, recorded until done() or
    until the program ends; a name no user file has."""

    def __init__(self, data_folder, final):
        token = uuid.uuid4().hex[:12]
        self.part = f"{final}.{token}{PART_SUFFIX}"
        records = os.path.join(data_folder, RECORDS_FOLDER)
        try:
            os.makedirs(records, exist_ok=True)
            self.record = FileLock(os.path.join(records, token + ".lock"))
            self.record.write_note(os.path.abspath(self.part))
        except OSError:  # data that cannot be changed: the file is written all the same
            self.record = None

    def done(self):
        """The part was renamed or removed: forget it."""
        if self.record:
            release_record(self.record)

    def discard(self):
        """Remove the part; its record stays while any of it does (a file open
        elsewhere), so that the next start removes the rest."""
        remove_part(self.part)
        if not os.path.lexists(self.part):
            self.done()


def unfinished_folder(data_folder, final):
    """An UnfinishedFile whose part is a folder, made now."""
    unfinished = UnfinishedFile(data_folder, final)
    os.makedirs(unfinished.part)
    return unfinished


def scratch_file(data_folder, name):
    """An UnfinishedFile in the system's temporary folder, for work files (a
    copy being read, an import being reviewed) of hundreds of megabytes that a
    killed program must not leave there for good; its path is .part."""
    return UnfinishedFile(data_folder, os.path.join(tempfile.gettempdir(), name))


def remove_part(path):
    """A part, a file or a folder, as far as it can be removed."""
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, ignore_errors=True)
    else:
        with contextlib.suppress(OSError):
            os.remove(path)


def release_record(record):
    record.release()
    with contextlib.suppress(OSError):
        os.remove(record.path)
    with contextlib.suppress(OSError):  # the last record: no empty folder stays behind
        os.rmdir(os.path.dirname(record.path))


def remove_unfinished_files(data_folder):
    """Remove the parts that writers killed before they finished left, and
    their records; those of writers still at work stay."""
    records = os.path.join(data_folder, RECORDS_FOLDER)
    try:
        names = os.listdir(records)
    except OSError:  # none recorded
        return
    for name in filter(RECORD_NAME.fullmatch, names):
        try:
            record = FileLock(os.path.join(records, name))
        except (LockHeld, OSError):  # its writer is at work
            continue
        part = record.read_note()
        if PART_NAME.fullmatch(os.path.basename(part)):
            for left in (part, part + "-journal"):  # a work file SQLite was writing
                remove_part(left)
        release_record(record)
