"""What the program remembers of its backups between starts, in a small file
beside the data: backups held whatever the rotation says, data found lost and
not restored yet, and since when backups fail and why."""

import collections
import contextlib
import dataclasses
import datetime
import json
import os
import tempfile
import time

from poster.clock import UTC, utc_from_text, utc_text
from poster.store.retention import HELD_DAYS


STATE_NAME = "poster-backups.json"
TEMPORARY_PREFIX = "." + STATE_NAME + "-"
REPLACE_TRIES, REPLACE_PAUSE_SECONDS = 20, 0.05  # Windows refuses while another program reads

Lost = collections.namedtuple("Lost", "since how")  # how: "emptied" or "damaged"
Failing = collections.namedtuple("Failing", "since reason")


@dataclasses.dataclass
class Hold:
    """A backup kept whatever the rotation says: the last good one from before
    data was found lost, or one taken before a restore or an import. Its age
    is counted in days on which backups were written after it, not by the
    clock: a clock set a year ahead, or back, for a day must not keep it a
    year, and neither the clock nor a program left unused ends it early."""
    name: str  # the backup's file name
    since: datetime.datetime
    days: list = dataclasses.field(default_factory=list)  # YYYY-MM-DD, each once

    def count(self, taken):
        """Count the UTC day of a backup written after the hold began, unless
        it is the hold's own day or counted already. A day the clock was
        wrong adds the one day it was used; a clock that later comes back to
        a day counted then adds nothing, so a hold ends late, never early."""
        day = taken.astimezone(UTC).date().isoformat()
        if day != self.since.astimezone(UTC).date().isoformat() and day not in self.days:
            self.days.append(day)

    def released(self):
        # One day more than HELD_DAYS: the day of a clock set wrong may be one of them.
        return len(self.days) > HELD_DAYS


@dataclasses.dataclass
class BackupState:
    holds: list = dataclasses.field(default_factory=list)
    lost: Lost = None
    failing: Failing = None
    # Backup name: its file_mark when it last passed SQLite's check; what changed
    # since (a sync program put another version in its place) is checked again.
    checked: dict = dataclasses.field(default_factory=dict)

    def hold(self, name, since):
        """Hold a backup from since; held already, it is held anew from since,
        which came later in the order things were written, whatever the clock."""
        self.holds = [hold for hold in self.holds if hold.name != name]
        self.holds.append(Hold(name, since))

    def count_backup(self, taken, present):
        """Count the day of a backup taken then for every hold, let go of the
        holds that ended or whose backup is not among present (file names),
        and return the names of those still held."""
        for hold in self.holds:
            hold.count(taken)
        self.holds = [hold for hold in self.holds
                      if not hold.released() and hold.name in present]
        return {hold.name for hold in self.holds}

    def as_json(self):
        return {"holds": [{"backup": hold.name, "since": utc_text(hold.since),
                           "days": hold.days}
                          for hold in self.holds],
                "lost": self.lost and {"since": utc_text(self.lost.since), "how": self.lost.how},
                "failing": self.failing and {"since": utc_text(self.failing.since),
                                             "reason": self.failing.reason},
                "checked": self.checked}


def state_path(folder):
    return os.path.join(folder, STATE_NAME)


def load_state(folder):
    """The state kept beside the data in folder. A file that cannot be read,
    or a part of it, counts as empty: it only ever keeps more backups."""
    state = BackupState()
    try:
        with open(state_path(folder), encoding="utf-8") as stream:
            raw = json.load(stream)
    except (OSError, ValueError):
        return state
    with contextlib.suppress(KeyError, TypeError, ValueError, AttributeError):
        # A hold saved by an earlier version, without its days, counts them anew.
        state.holds = [Hold(str(item["backup"]), utc_from_text(item["since"]),
                            list(map(str, item.get("days", []))))
                       for item in raw["holds"]]
    with contextlib.suppress(KeyError, TypeError, ValueError):
        state.lost = Lost(utc_from_text(raw["lost"]["since"]), str(raw["lost"]["how"]))
    with contextlib.suppress(KeyError, TypeError, ValueError):
        state.failing = Failing(utc_from_text(raw["failing"]["since"]),
                                str(raw["failing"]["reason"]))
    with contextlib.suppress(KeyError, TypeError, ValueError, AttributeError):
        state.checked = {str(name): list(map(int, mark))
                         for name, mark in raw["checked"].items()}
    return state


def file_mark(path):
    """What changes when another file is put in path's place: its size and
    when it was last written. OSError when there is none."""
    stat = os.stat(path)
    return [stat.st_size, stat.st_mtime_ns]


def save_state(folder, state):
    """Replace the file at once, so that a crash leaves the old state or the
    new one; with nothing to remember there is no file."""
    path = state_path(folder)
    if state == BackupState():
        with contextlib.suppress(FileNotFoundError):
            os.remove(path)
        return
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=TEMPORARY_PREFIX)
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as stream:
            json.dump(state.as_json(), stream, indent=1)
        for attempt in range(REPLACE_TRIES):
            try:
                os.replace(temporary, path)
                return
            except PermissionError:
                if attempt == REPLACE_TRIES - 1:
                    raise
                time.sleep(REPLACE_PAUSE_SECONDS)
    finally:
        with contextlib.suppress(OSError):
            os.remove(temporary)


def remove_temporary_states(folder):
    """Remove what a program killed while saving the state left. Only while
    holding the backups' lock, which every save holds."""
    with contextlib.suppress(OSError):
        for name in os.listdir(folder):
            if name.startswith(TEMPORARY_PREFIX):
                with contextlib.suppress(OSError):
                    os.remove(os.path.join(folder, name))
