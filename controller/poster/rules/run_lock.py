"""Lock files that tell a run shown by a live program from one that was cut off."""

import contextlib
import os

from poster.paths import profiles_folder
from poster.file_lock import FileLock


def running_folder(environ=None):
    """Lock files of the runs shown now; local, like the profiles, never synced."""
    return os.path.join(os.path.dirname(profiles_folder(environ)), "running")


class RunLock(FileLock):
    """A lock file held by the program that shows a run. The system frees it
    when that program ends however it ends, so a run marked running whose lock
    is free was cut off (the program killed, the computer restarted)."""

    def __init__(self, folder, owner):
        os.makedirs(folder, exist_ok=True)
        self.owner = owner
        super().__init__(os.path.join(folder, owner + ".lock"))

    @classmethod
    def is_held(cls, folder, owner):
        try:
            cls(folder, owner).release()
        except OSError:
            return True
        return False

    def release(self):
        if self.descriptor is not None:
            super().release()
            with contextlib.suppress(OSError):  # another program may hold it open meanwhile
                os.remove(self.path)
