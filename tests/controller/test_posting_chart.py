"""The Reports chart's counts: targets per local week and outcome, from one
grouped query, following the Reports filter."""

import datetime
import zoneinfo
import unittest

from poster.rules.planner import Planner
from poster.rules.weeks import CHART_WEEKS
from test_planner import PlannerTestCase

UTC = datetime.timezone.utc


def at(text):
    return datetime.datetime.fromisoformat(text).replace(tzinfo=UTC)


# (campaign, run start in UTC, outcome of each target)
HISTORY = [
    ("Spring", "2025-03-17 08:00", ["posted", "failed"]),
    ("Spring", "2025-03-23 22:59", ["posted", "skipped"]),  # Sunday 23:59 in Berlin
    ("Autumn", "2025-03-23 23:00", ["skipped", "posted"]),  # Monday 00:00 in Berlin
    ("Spring", "2025-03-29 12:00", ["posted", "unmarked"]),  # not marked: not in the chart
    ("Autumn", "2025-04-10 10:15", ["failed", "failed"]),  # a week between without runs
]


class WeeklyOutcomesTest(PlannerTestCase):
    def setUp(self):
        super().setUp()
        self.campaigns = {title: self.campaign(title, identity_name=None)
                          for title in ("Spring", "Autumn")}
        for title, started, outcomes in HISTORY:
            run_id = self.store.start_run(self.campaigns[title], "Shop page", at(started))
            for position, outcome in enumerate(outcomes):
                self.store.set_outcome(run_id, position, outcome)
        self.keys = dict((title, key) for key, title in self.store.report_campaigns())

    def weeks(self, campaign=None, first="", last=""):
        return [(monday.isoformat(), dict(counts)) for monday, counts in
                self.planner.weekly_outcomes(campaign and self.keys[campaign], first, last)]

    def test_targets_are_counted_per_local_week_from_first_to_last(self):
        self.assertEqual(self.weeks(None, "2025-03-17", "2025-04-13"), [
            ("2025-03-17", {"posted": 2, "failed": 1, "skipped": 1}),
            ("2025-03-24", {"posted": 2, "skipped": 1}),
            ("2025-03-31", {}),
            ("2025-04-07", {"failed": 2})])

    def test_the_weeks_follow_the_filter(self):
        self.assertEqual(self.weeks("Spring", "2025-03-17"), [
            ("2025-03-17", {"posted": 2, "failed": 1, "skipped": 1}),
            ("2025-03-24", {"posted": 1})])
        self.assertEqual(self.weeks("Autumn", "2025-03-24", "2025-04-06"), [
            ("2025-03-24", {"skipped": 1, "posted": 1}), ("2025-03-31", {})])
        self.assertEqual(self.weeks(None, "2025-03-24", "2025-03-24"), [
            ("2025-03-24", {"skipped": 1, "posted": 1})])
        self.assertEqual(self.weeks(None, "2025-05-05", ""), [])

    def test_without_a_first_day_the_chart_shows_the_last_weeks_up_to_today(self):
        # Years of history stay out of it: the query reads only those weeks.
        weeks = self.weeks()
        self.assertEqual(len(weeks), CHART_WEEKS)
        self.assertEqual((weeks[0][0], weeks[-1][0]), ("2025-01-06", "2025-03-24"))  # now: 29 March
        self.assertEqual(weeks[-2], ("2025-03-17", {"posted": 2, "failed": 1, "skipped": 1}))
        self.assertEqual(self.weeks(None, "", "2025-02-16")[-1], ("2025-02-10", {}))

    def test_weeks_of_a_zone_half_an_hour_off_utc(self):
        # Monday 00:00 in Kolkata is Sunday 18:30 in UTC, inside a UTC hour.
        campaign = self.campaign("India", identity_name=None)
        for started, outcome in (("2025-03-23 18:29", "posted"), ("2025-03-23 18:30", "failed")):
            self.store.set_outcome(self.store.start_run(campaign, "Shop", at(started)), 0,
                                   outcome)
        [key] = [key for key, title in self.store.report_campaigns() if title == "India"]
        kolkata = Planner(self.store, self.environ, zoneinfo.ZoneInfo("Asia/Kolkata"),
                              lambda: self.now)
        self.assertEqual([(monday.isoformat(), dict(counts))
                          for monday, counts in kolkata.weekly_outcomes(key, "2025-03-17", "")],
                         [("2025-03-17", {"posted": 1}), ("2025-03-24", {"failed": 1})])


    def test_the_database_groups_runs_by_quarter_hour(self):
        # However many runs, the chart reads a row per quarter hour and outcome.
        for started in ("2025-05-05 08:00", "2025-05-05 08:14:59", "2025-05-05 08:15"):
            run_id = self.store.start_run(self.campaigns["Spring"], "Shop", at(started))
            for position in range(2):
                self.store.set_outcome(run_id, position, "posted")
        rows = [tuple(row) for row in self.store.weekly_outcomes(since=at("2025-05-01 00:00"))]
        self.assertEqual(sorted(rows), [("2025-05-05T08:00", "posted", 4),
                                        ("2025-05-05T08:15", "posted", 2)])


if __name__ == "__main__":
    unittest.main()
