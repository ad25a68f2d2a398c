"""Local weeks, Monday to Sunday: the calendar's times and the chart's counts."""

import collections
import datetime

from poster.clock import UTC, utc_from_text
from poster.rules.times import (
    local_wall, next_due, ONE_DAY, ONE_SECOND, schedule_start, wall_to_utc)

CHART_WEEKS = 12  # the chart's weeks when the filter gives no first day

# Calendar weeks run from Monday to Sunday in local time.

def week_start(day):
    """The Monday of the week that holds the date day."""
    return day - datetime.timedelta(days=day.weekday())


def week_span(monday, zone=None):
    """The UTC span of the local week that begins on the date monday."""
    midnight = datetime.datetime.combine(monday, datetime.time())
    return wall_to_utc(midnight, zone), wall_to_utc(midnight + 7 * ONE_DAY, zone)


def occurrences(schedules, start_utc, end_utc, zone=None):
    """Every time the schedules fall due from start_utc up to end_utc, as
    (instant, schedule row) in time order. Each one is what next_due gives
    after the one before, so they are exactly the times that fall due."""
    found = []
    for row in schedules:
        after = start_utc - datetime.timedelta(microseconds=1)
        while (due := next_due(schedule_start(row), row["repeat"], after, zone)) \
                and due < end_utc:
            found.append((due, row))
            after = due
    return sorted(found, key=lambda item: (item[0], item[1]["id"]))


def occurrence_state(due, row, now, zone=None):
    """"done" before the schedule's next time (posted, skipped or passed over),
    "coming" when still ahead; of those whose time has come and that wait for
    a run, the latest is "due" and the earlier, missed ones are "overdue"."""
    waiting_since = row["next_due_utc"] and utc_from_text(row["next_due_utc"])
    if not waiting_since or due < waiting_since:
        return "done"
    if due > now:
        return "coming"
    later = next_due(schedule_start(row), row["repeat"], due, zone)
    return "due" if later is None or later > now else "overdue"


# state: as occurrence_state gives it, or "waits" for a due or overdue time whose
# schedule waits for its identity's limits; wait: why, as the Schedule tab says it.
CalendarEntry = collections.namedtuple("CalendarEntry", "due_utc schedule state wait")
CHART_OUTCOMES = ("posted", "skipped", "failed")


def weekly_counts(quarters, span, zone=None):
    """Targets per local week, as [(Monday, Counter of outcomes)] for every
    week from the first to the last, empty ones included. quarters holds
    (UTC quarter hour, outcome, count): every zone's offset is whole quarter
    hours, so each quarter hour lies in one local week. An open end of span
    (a pair of UTC instants or None) ends at the first or last week counted."""
    weeks = collections.defaultdict(collections.Counter)
    for quarter, outcome, count in quarters:
        moment = datetime.datetime.fromisoformat(quarter).replace(tzinfo=UTC)
        weeks[week_start(local_wall(moment, zone).date())][outcome] += count
    since, until = span
    first = week_start(local_wall(since, zone).date()) if since else min(weeks, default=None)
    last = (week_start(local_wall(until - ONE_SECOND, zone).date()) if until
            else max(weeks, default=None))
    if first is None or last is None or first > last:
        return []
    count = (last - first).days // 7 + 1
    return [(monday, weeks.get(monday, collections.Counter()))
            for monday in (first + datetime.timedelta(weeks=index) for index in range(count))]
