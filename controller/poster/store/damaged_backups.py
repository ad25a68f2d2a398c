"""Backups found damaged, moved into a folder of their own inside the backups
folder: there no listing offers them, the rotation does not count them, and
the picture sweep, which reads each file of the backups folder itself and
stops while one cannot be read, no longer meets them. They are kept, not
deleted: whoever looks into the damage may still want them."""

import contextlib
import os

from poster.error_log import log_error
from poster.store.connection import move_aside

DAMAGED_FOLDER_NAME = "damaged"


class DamagedBackup(Exception):
    """A file named as a backup is 0 bytes, cut short, or SQLite finds it damaged."""


def set_aside_backup(path, damage):
    """Move the backup at path into the damaged folder beside it, never
    replacing a file there, and log why (damage). One that cannot be moved
    now, open in another program, stays where it is until it is found again."""
    backups = os.path.dirname(path)
    target_folder = os.path.join(backups, DAMAGED_FOLDER_NAME)
    with contextlib.suppress(OSError):
        os.makedirs(target_folder, exist_ok=True)
        target = move_aside(path, target_folder, DAMAGED_FOLDER_NAME)
        log_error(os.path.dirname(backups), f"The backup {os.path.basename(path)} is damaged "
                  f"({damage}); it was moved to {target} and is offered no more.")
