"""Schedule arithmetic: local wall-clock times across summer-time changes."""

import contextlib
import datetime
import os
import time
import unittest
import zoneinfo
from unittest import mock

from poster.rules.times import (
    date_span, first_due, next_due, parse_local, shown_local, wall_to_utc)


UTC = datetime.timezone.utc


def local(text):
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M")


def utc(text):
    return local(text).replace(tzinfo=UTC)


@contextlib.contextmanager
def computer_zone(name):
    """Make `name` the computer's own zone, as the C library sees it."""
    try:
        with mock.patch.dict(os.environ, {"TZ": name}):
            time.tzset()
            yield None  # None: the program asks the computer
    finally:
        time.tzset()


def zones(name):
    """The zone as zoneinfo gives it, and the computer's own zone set to it:
    on Windows without tzdata the program only has the latter."""
    return (("zoneinfo", contextlib.nullcontext(zoneinfo.ZoneInfo(name))),
            ("computer's zone", computer_zone(name)))


# (zone, local wall time, the instant it fires in UTC, why)
FIRING = [
    ("Europe/Berlin", "2025-07-01 09:00", "2025-07-01 07:00", "summer time"),
    ("Europe/Berlin", "2025-01-15 09:00", "2025-01-15 08:00", "winter time"),
    ("Europe/Berlin", "2025-03-30 01:59", "2025-03-30 00:59", "just before the gap"),
    ("Europe/Berlin", "2025-03-30 02:00", "2025-03-30 01:00", "gap: when the clock jumps"),
    ("Europe/Berlin", "2025-03-30 02:30", "2025-03-30 01:00", "gap: when the clock jumps"),
    ("Europe/Berlin", "2025-03-30 03:00", "2025-03-30 01:00", "just after the gap"),
    ("Europe/Berlin", "2025-10-26 02:30", "2025-10-26 00:30", "twice: the first time"),
    ("Europe/Berlin", "2025-10-26 03:00", "2025-10-26 02:00", "after the repeat"),
    ("America/New_York", "2025-03-09 02:30", "2025-03-09 07:00", "gap: when the clock jumps"),
    ("America/New_York", "2025-11-02 01:30", "2025-11-02 05:30", "twice: the first time"),
    ("America/New_York", "2025-11-02 00:59", "2025-11-02 04:59", "before the repeat"),
]

# (zone, start, repeat, the first instants it fires, in UTC)
SERIES = [
    ("Europe/Berlin", "2025-03-28 02:30", "daily",
     ["2025-03-28 01:30", "2025-03-29 01:30", "2025-03-30 01:00", "2025-03-31 00:30"]),
    ("Europe/Berlin", "2025-10-25 02:30", "daily",
     ["2025-10-25 00:30", "2025-10-26 00:30", "2025-10-27 01:30"]),
    ("America/New_York", "2025-03-02 09:00", "weekly",
     ["2025-03-02 14:00", "2025-03-09 13:00", "2025-03-16 13:00"]),
    ("America/New_York", "2025-10-31 01:30", "daily",
     ["2025-10-31 05:30", "2025-11-01 05:30", "2025-11-02 05:30", "2025-11-03 06:30"]),
    ("Europe/Berlin", "2025-10-26 02:30", "once", ["2025-10-26 00:30"]),
]


class WallClockTest(unittest.TestCase):
    def test_each_local_time_fires_at_one_instant(self):
        for zone_name, wall, expected, why in FIRING:
            for how, zone_context in zones(zone_name):
                with self.subTest(zone=zone_name, wall=wall, why=why, zone_from=how):
                    with zone_context as zone:
                        self.assertEqual(wall_to_utc(local(wall), zone), utc(expected))

    def test_repeats_fire_once_a_day_or_week_across_the_change(self):
        for zone_name, start, repeat, expected in SERIES:
            for how, zone_context in zones(zone_name):
                with self.subTest(zone=zone_name, start=start, repeat=repeat, zone_from=how):
                    with zone_context as zone:
                        fired, after = [], utc(start) - datetime.timedelta(days=1)
                        # Each firing is taken as dealt with the moment it falls due.
                        while len(fired) < len(expected):
                            after = next_due(local(start), repeat, after, zone)
                            if after is None:
                                break
                            fired.append(after)
                        self.assertEqual(fired, [utc(text) for text in expected])
                        if repeat == "once":
                            self.assertIsNone(next_due(local(start), repeat, fired[0], zone))

    def test_after_a_long_break_the_next_time_is_the_next_one_after_now(self):
        berlin = zoneinfo.ZoneInfo("Europe/Berlin")
        # Closed for three days over the spring change: one firing, not four.
        self.assertEqual(next_due(local("2025-03-28 09:00"), "daily",
                                      utc("2025-03-31 10:00"), berlin), utc("2025-04-01 07:00"))
        with self.assertRaises(ValueError):
            first_due(local("2025-03-28 09:00"), "once", utc("2025-03-31 10:00"), berlin)

    def test_entered_and_shown_times_are_local(self):
        berlin = zoneinfo.ZoneInfo("Europe/Berlin")
        self.assertEqual(parse_local(" 2025-03-30 ", "09:05"), local("2025-03-30 09:05"))
        wrong_format = "Enter the date as YYYY-MM-DD and the time as HH:MM"
        for date_text, time_text, said in (
                ("30.03.2025", "09:00", wrong_format), ("2025-03-30", "9 am", wrong_format),
                ("", "", wrong_format), ("2026-02-29 x", "09:00", wrong_format),
                ("2025-02-30", "09:00", "2025-02-30 does not exist"),
                (" 2026-02-29", "09:00", "2026-02-29 does not exist"),
                ("2026-13-01", "09:00", "2026-13-01 does not exist"),
                ("2026-4-31", "09:00", "2026-4-31 does not exist"),
                ("9999-12-31", "23:59", "Choose a date in this century")):
            with self.subTest(date=date_text, time=time_text):
                with self.assertRaises(ValueError) as refused:
                    parse_local(date_text, time_text)
                self.assertTrue(str(refused.exception).startswith(said), str(refused.exception))
        self.assertEqual(parse_local("2028-02-29", "09:00"), local("2028-02-29 09:00"))
        self.assertEqual(shown_local(utc("2025-03-30 01:00"), berlin), "2025-03-30 03:00")

    def test_report_dates_cover_whole_local_days(self):
        berlin = zoneinfo.ZoneInfo("Europe/Berlin")
        self.assertEqual(date_span("2025-03-30", "2025-03-30", berlin),
                         (utc("2025-03-29 23:00"), utc("2025-03-30 22:00")))
        self.assertEqual(date_span("", " 2025-01-01", berlin),
                         (None, utc("2025-01-01 23:00")))
        with self.assertRaises(ValueError):
            date_span("yesterday", "", berlin)


if __name__ == "__main__":
    unittest.main()
