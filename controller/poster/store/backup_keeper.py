"""Taking backups and keeping the right ones: one backup at a time across all
windows and processes, under a lock in the backups folder; the rotation; data
found lost; failures remembered until a backup succeeds."""

import contextlib
import datetime
import errno
import os
import sqlite3
import tempfile

from poster.paths import LOG_FILE_NAME
from poster.error_log import log_error
from poster.file_lock import FileLock, LockHeld
from poster.store.backups import (
    backups_folder, checked_backups, CopyFailedCheck, Facts, has_content, newest_with_content,
    REGULAR, remove_partial, remove_partials, write_backup)
from poster.store.backup_state import (
    Failing, load_state, Lost, remove_temporary_states, save_state)
from poster.store.connection import CANNOT_OPEN_CODE, DAMAGE_CODES, READ_ONLY_CODE
from poster.store.copy_reading import read_into
from poster.store.errors import BUSY, CopyUnreadable, DataBusy, FULL_CODE, is_busy
from poster.store.retention import backups_to_keep


BACKUP_INTERVAL = datetime.timedelta(days=1)  # a backup at start-up when the last is older
LOCK_NAME = ".lock"  # in the backups folder; held while a backup is written
LOCK_WAIT_SECONDS = 60  # for another window's backup to finish


def failure_reason(error, folder):
    """Why a backup failed, in the user's words, with what to do."""
    code = (getattr(error, "sqlite_errorcode", None) or 0) & 0xFF
    if isinstance(error, CopyFailedCheck) or code in DAMAGE_CODES:
        return (f"the data file itself is damaged ({error}); restore a backup with "
                "File > Restore a backup")
    number = getattr(error, "errno", None)
    if number == errno.ENOSPC or code == FULL_CODE:
        return f"the disk that holds {folder} is full; free some space on it"
    if number == errno.EEXIST:
        return (f"{getattr(error, 'filename', None) or folder} is in the way: a file of that "
                "name is there already. Move or rename it, and the next backup is made")
    if number in (errno.EACCES, errno.EPERM, errno.EROFS) or code in (READ_ONLY_CODE,
                                                                       CANNOT_OPEN_CODE):
        return (f"the folder {folder} does not allow changes; ask whoever looks after this "
                "computer to allow changes there")
    return (f"{getattr(error, 'strerror', None) or error}".rstrip(".")
            + f". Check that the disk has free space and that {folder} can be written; "
            f"{LOG_FILE_NAME} beside your data has the details")


class BackupKeeper:
    """The backups of the data in folder."""

    def __init__(self, folder):
        self.folder = folder
        self.backups = backups_folder(folder)
        self.holding = False  # the lock, by this object

    @contextlib.contextmanager
    def _locked(self, wait_seconds=LOCK_WAIT_SECONDS):
        """Hold the backups' lock; what killed backups left goes first."""
        os.makedirs(self.backups, exist_ok=True)
        with FileLock(os.path.join(self.backups, LOCK_NAME), wait_seconds):
            self.holding = True
            try:
                remove_partials(self.backups)
                remove_temporary_states(self.folder)
                yield
            finally:
                self.holding = False

    @contextlib.contextmanager
    def alone(self):
        """Hold the backups' lock, or go ahead without it where it cannot be
        had (a folder that does not allow changes)."""
        with contextlib.ExitStack() as stack:
            with contextlib.suppress(OSError):
                stack.enter_context(self._locked())
            yield

    def _update_state(self, change):
        """Apply change to the state kept beside the data; without the lock only
        where it cannot be had, and then a failure to save leaves it unsaved."""
        with contextlib.suppress(OSError), \
                contextlib.nullcontext() if self.holding else self.alone():
            state = load_state(self.folder)
            change(state)
            save_state(self.folder, state)

    @contextlib.contextmanager
    def _failures_remembered(self, now):
        """A failure to back up becomes a ValueError in the user's words and is
        remembered until a backup succeeds."""
        try:
            yield
        except LockHeld:
            raise ValueError("No backup could be made: another window of the program was "
                             "making one for over a minute. It is tried again later.") from None
        except (OSError, sqlite3.Error, CopyFailedCheck) as error:
            if is_busy(error):  # no failure: it is taken once the other transaction ends
                raise DataBusy(BUSY) from error
            log_error(self.folder, f"Backup error in {self.backups}: {error!r}")
            why = failure_reason(error, self.backups)
            self._update_state(lambda state: setattr(state, "failing", Failing(
                state.failing.since if state.failing else now, why)))
            raise ValueError(f"No backup could be made: {why}.") from None

    def take(self, db, now, reason=REGULAR, progress=None):
        """Back up the data of the connection db, unless it holds nothing, then
        remove the backups no longer kept; return the new one's path or None.
        progress: see backups.copy_data."""
        with self._failures_remembered(now), self._locked():
            return self._write(db, now, reason, progress)

    def take_within(self, db, now, reason):
        """take, by a caller that holds the lock through restoring()."""
        with self._failures_remembered(now):
            return self._write(db, now, reason)

    def _write(self, db, now, reason, progress=None):
        if not has_content(db):
            return None
        written = checked_backups(self.folder)
        sequence = max((facts.sequence for facts in written), default=0) + 1
        path = write_backup(db, self.backups, now, sequence, reason, progress)
        state = load_state(self.folder)
        state.lost = state.failing = None
        if reason != REGULAR:
            state.hold(os.path.basename(path), now)
        self._rotate(state, [Facts(path, now, sequence, reason), *written], now)
        save_state(self.folder, state)
        return path

    @contextlib.contextmanager
    def restoring(self, path, stop=None):
        """Hold the lock while a backup is restored, and yield the path of a
        copy of its rows at this version to restore from (see
        store/copy_reading.py); stop: see store/foreign_file.py."""
        with contextlib.ExitStack() as stack:
            try:
                stack.enter_context(self._locked())
                handle, copy_path = tempfile.mkstemp(dir=self.backups, prefix=".",
                                                     suffix=".partial")
                os.close(handle)
                stack.callback(remove_partial, copy_path)
                skipped = read_into(path, copy_path, self.backups, stop)
            except LockHeld:
                raise ValueError("Nothing was restored: another window of the program was "
                                 "making a backup for over a minute. Try again in a moment."
                                 ) from None
            except CopyUnreadable as error:
                raise ValueError(f"Nothing was restored: the backup cannot be read: {error}."
                                 ) from None
            except (OSError, sqlite3.Error) as error:
                raise ValueError("Nothing was restored: "
                                 f"{failure_reason(error, self.backups)}.") from None
            if skipped:
                raise ValueError("Nothing was restored: parts of the backup could not be "
                                 f"read (in: {', '.join(skipped)}); choose another one.")
            yield copy_path

    def _rotate(self, state, written, now):
        """Count the new backup's day for each held one, let go of holds that
        ended or whose backup is gone, and remove what the rule keeps no more."""
        for hold in state.holds:
            hold.count(now)
        state.holds = [hold for hold in state.holds if not hold.released(now)
                       and os.path.lexists(os.path.join(self.backups, hold.name))]
        held = {os.path.join(self.backups, hold.name) for hold in state.holds}
        keep = backups_to_keep(written, now, held)
        for facts in written:
            if facts.path not in keep:
                with contextlib.suppress(OSError):  # open elsewhere: it goes next time
                    os.remove(facts.path)

    def take_if_due(self, db, now, progress=None):
        """A backup when the last one written was taken over a day ago, or
        after now (the clock was set back); its path or None."""
        last = next(iter(checked_backups(self.folder)), None)
        if last and now - BACKUP_INTERVAL < last.taken_utc <= now:
            return None
        return self.take(db, now, progress=progress)

    def note_lost(self, now, how):
        """The data was found emptied or damaged (how): hold the last good
        backup from before, and remember the loss until the data holds
        something again."""
        good = newest_with_content(self.folder)

        def change(state):
            if good:
                state.hold(os.path.basename(good.path), now)
            state.lost = state.lost or Lost(now, how)
        self._update_state(change)

    def lost(self, db):
        """The Lost found before, while the data still holds nothing; else None."""
        lost = load_state(self.folder).lost
        if lost and has_content(db):
            self.forget_lost()
            return None
        return lost

    def forget_lost(self):
        self._update_state(lambda state: setattr(state, "lost", None))

    def failing(self):
        """Failing (since, reason) while backups fail, else None."""
        return load_state(self.folder).failing

    def remove_leftovers(self):
        """Remove what killed backups left, unless a backup is being written."""
        if os.path.isdir(self.backups):
            with contextlib.suppress(OSError), self._locked(wait_seconds=0):
                pass
