"""Which backups stay. Decided on the facts written inside each backup, so
that neither a renamed file nor a clock set wrong pushes out the backup that
holds the user's work."""

import datetime

from poster.clock import UTC
from poster.store.backups import REGULAR


RECENT = datetime.timedelta(days=2)  # every backup this young stays
TIERS = (7, 4, 12)  # then the newest of so many days, ISO weeks and months that have one
HELD_DAYS = 30  # a held backup stays until backups were written on more days than this
# A backup taken before a restore or an import stays this long by the clock,
# even when the state that holds it is lost.
MARKED = datetime.timedelta(days=30)


def period(tier, taken):
    day = taken.astimezone(UTC).date()
    return (day, day.isocalendar()[:2], (day.year, day.month))[tier]


def thinned(backups, now):
    """The paths of the backups (Facts) that the rule keeps at now: every one
    of the last two days, then the newest of each of the 7 latest UTC days that
    have one, of each of 4 ISO weeks before those, and of 12 months before
    those. Days without a backup do not count, so a program not used for a
    month keeps as many as one used every day."""
    keep, seen, tier = set(), [set() for _ in TIERS], 0
    for facts in sorted(backups, key=lambda facts: facts.taken_utc, reverse=True):
        if facts.taken_utc > now - RECENT:
            keep.add(facts.path)
            continue
        while tier < len(TIERS):
            key = period(tier, facts.taken_utc)
            if key in seen[tier]:
                break
            if len(seen[tier]) < TIERS[tier]:
                seen[tier].add(key)
                keep.add(facts.path)
                break
            tier += 1
    return keep


def backups_to_keep(backups, now, held=()):
    """The paths of the backups (Facts) to keep at now; held: paths kept
    whatever the rule says. Backups taken after now (under a clock set ahead)
    are thinned among themselves, as if now were the newest of them, so they
    never push out one from the present. A backup taken before a restore or
    an import stays 30 days by the clock even when what holds it is lost."""
    present = [facts for facts in backups if facts.taken_utc <= now]
    future = [facts for facts in backups if facts.taken_utc > now]
    keep = thinned(present, now) | set(held)
    if future:
        keep |= thinned(future, max(facts.taken_utc for facts in future))
    return keep | {facts.path for facts in present
                   if facts.reason != REGULAR and now - MARKED < facts.taken_utc}
