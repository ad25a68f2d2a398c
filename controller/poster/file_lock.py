"""Locks on files that the system frees when their program ends, however it
ends: what a lock guards is in use exactly while someone holds it."""

import os
import sys
import time


WAIT_STEP_SECONDS = 0.05


def try_lock(descriptor):
    """Lock the open file at once or raise OSError when another holder has it;
    a second lock of the same file in this program counts as another holder."""
    if sys.platform == "win32":
        import msvcrt
        os.lseek(descriptor, 0, os.SEEK_SET)
        msvcrt.locking(descriptor, msvcrt.LK_NBLCK, 1)
    else:
        import fcntl
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)


class FileLock:
    """An exclusive lock on the file at path, created when missing. OSError
    when the file cannot be made or opened; LockHeld when another holds it
    longer than wait_seconds."""

    def __init__(self, path, wait_seconds=0.0):
        self.path = path
        self.descriptor = os.open(path, os.O_RDWR | os.O_CREAT)
        deadline = time.monotonic() + wait_seconds
        while True:
            try:
                try_lock(self.descriptor)
                return
            except OSError:
                if time.monotonic() >= deadline:
                    os.close(self.descriptor)
                    raise LockHeld(path) from None
            time.sleep(WAIT_STEP_SECONDS)

    @classmethod
    def is_held(cls, path):
        try:
            cls(path).release()
        except LockHeld:
            return True
        return False

    def write_note(self, text):
        """Keep a line in the lock file for whoever takes the lock after a crash."""
        os.lseek(self.descriptor, 0, os.SEEK_SET)
        os.ftruncate(self.descriptor, 0)
        os.write(self.descriptor, text.encode("utf-8"))

    def read_note(self):
        os.lseek(self.descriptor, 0, os.SEEK_SET)
        return os.read(self.descriptor, 1 << 16).decode("utf-8", errors="replace")

    def release(self):
        if self.descriptor is not None:
            os.close(self.descriptor)
            self.descriptor = None

    def __enter__(self):
        return self

    def __exit__(self, *_exception):
        self.release()


class LockHeld(OSError):
    """Another program, or another part of this one, holds the lock."""
