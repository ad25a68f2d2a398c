"""Lock files that tell a run shown by a live program from one that was cut off."""

import contextlib
import os
import sys

from poster.paths import profiles_folder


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
