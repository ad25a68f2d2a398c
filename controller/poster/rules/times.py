"""Schedule times. A schedule repeats in local wall-clock time: "daily at 09:00"
stays at 09:00 across a summer-time change. Each occurrence fires at the first
instant the local clock shows its time or later, so a time skipped in spring
fires when the clock jumps past it, and a time repeated in autumn fires once,
the first time round. Every occurrence is a different day, so none fires twice
or never.

The zone is the computer's own unless one is given (tests give a ZoneInfo):
the computer's own goes through the C library, which needs no tzdata on Windows."""

import datetime
import re

from poster.clock import LOCAL_FORMAT


REPEATS = ("once", "daily", "weekly")
REPEAT_DAYS = {"daily": 1, "weekly": 7}
ONE_SECOND = datetime.timedelta(seconds=1)
ONE_DAY = datetime.timedelta(days=1)


def local_wall(moment, zone=None):
    """The local wall-clock time of an aware instant, without a zone."""
    return moment.astimezone(zone).replace(tzinfo=None)


def wall_to_utc(wall, zone=None):
    """The first instant at which the local clock shows `wall` or later."""
    as_utc = wall.replace(tzinfo=datetime.timezone.utc)
    # Offsets a day either side cover both sides of any change near wall.
    offsets = {local_wall(as_utc + shift, zone) - (as_utc + shift).replace(tzinfo=None)
               for shift in (-ONE_DAY, ONE_DAY)}
    exact = [as_utc - offset for offset in offsets if local_wall(as_utc - offset, zone) == wall]
    if exact:
        return min(exact)  # twice in autumn: the first time round
    # In the spring gap: the clock is before wall at `early` and past it at
    # `late`; halve the span down to the second of the jump.
    early, late = as_utc - max(offsets), as_utc - min(offsets)
    while late - early > ONE_SECOND:
        middle = early + ONE_SECOND * ((late - early) // ONE_SECOND // 2)
        if local_wall(middle, zone) >= wall:
            late = middle
        else:
            early = middle
    return late


def next_due(start_local, repeat, after, zone=None):
    """The first occurrence later than the instant `after`, or None when a
    one-off schedule's time has passed."""
    if repeat == "once":
        due = wall_to_utc(start_local, zone)
        return due if due > after else None
    step = REPEAT_DAYS[repeat]
    # Start a step early: local days and UTC days differ by up to a day.
    steps = max(0, (local_wall(after, zone) - start_local).days // step - 1)
    wall = start_local + datetime.timedelta(days=steps * step)
    while (due := wall_to_utc(wall, zone)) <= after:
        wall += datetime.timedelta(days=step)
    return due


def parse_local(date_text, time_text):
    """The wall-clock time from the form's date (YYYY-MM-DD) and time (HH:MM)."""
    date_text, time_text = date_text.strip(), time_text.strip()
    try:
        wall = datetime.datetime.strptime(f"{date_text} {time_text}", LOCAL_FORMAT)
    except ValueError:
        written = re.fullmatch(r"(\d{4})-(\d{1,2})-(\d{1,2})", date_text)
        try:
            if written:
                datetime.date(*map(int, written.groups()))
        except ValueError:  # written as a date, but the calendar has no such day
            raise ValueError(f"{date_text} does not exist; check the day and the month.") from None
        raise ValueError("Enter the date as YYYY-MM-DD and the time as HH:MM, "
                         "for example 2025-03-30 and 09:00.") from None
    if not 2000 <= wall.year < 2100:  # the C library's local time ends early on some systems
        raise ValueError("Choose a date in this century.")
    return wall


def shown_local(moment, zone=None):
    return local_wall(moment, zone).strftime(LOCAL_FORMAT)


def first_due(start_local, repeat, now, zone=None):
    due = next_due(start_local, repeat, now, zone)
    if due is None:
        raise ValueError("That time has already passed; choose a later one.")
    return due


def schedule_start(row):
    # fromisoformat reads LOCAL_FORMAT, many times faster than strptime.
    return datetime.datetime.fromisoformat(row["start_local"])


def date_span(first_text, last_text, zone=None):
    """The UTC span from the start of the first local day to the end of the
    last; an empty field leaves that end open."""
    bounds = []
    for text, days_after in ((first_text, 0), (last_text, 1)):
        if not text.strip():
            bounds.append(None)
            continue
        try:
            day = datetime.datetime.strptime(text.strip(), "%Y-%m-%d")
        except ValueError:
            raise ValueError(f"Enter dates as YYYY-MM-DD, for example 2025-03-30, "
                             f"not {text.strip()!r}.") from None
        bounds.append(wall_to_utc(day + datetime.timedelta(days=days_after), zone))
    return tuple(bounds)
