"""Posting runs through a stand-in Playwright, and the reports of them."""

import csv
import datetime
import importlib
import os
import queue
import sys
import tempfile
import unittest
import zoneinfo
from unittest import mock

import fake_playwright
from controller_program import load_program

app = load_program()

TARGETS = ["https://www.facebook.com/QuorvantaShop", "https://www.facebook.com/groups/123/",
           "https://www.facebook.com/profile.php?id=1000"]


class PostingSessionTest(unittest.TestCase):
    def run_session(self, browser, urls=TARGETS):
        """Run a session to its end on this thread; return its events."""
        events = queue.Queue()
        with fake_playwright.install(browser):
            app.PostingSession("profile-folder", urls, events).run()
        return list(events.queue)

    def test_opens_every_target_in_the_identity_profile_of_edge(self):
        browser = fake_playwright.Browser(close_on_wait=True)
        events = self.run_session(browser)
        self.assertEqual(browser.launches, [{"user_data_dir": "profile-folder", "channel": "msedge",
                                             "headless": False, "no_viewport": True}])
        self.assertEqual(browser.loaded, [(url, "domcontentloaded") for url in TARGETS])
        self.assertEqual(len(browser.context.pages), 3)  # the first tab is reused
        self.assertEqual(events, [("opened", 0, ""), ("opened", 1, ""), ("opened", 2, ""),
                                  ("closed", None, "Edge was closed.")])
        self.assertTrue(browser.stopped.is_set())

    def test_a_target_that_fails_is_noted_with_why_and_the_rest_open(self):
        browser = fake_playwright.Browser(close_on_wait=True, failing={
            TARGETS[1]: "net::ERR_NAME_NOT_RESOLVED at " + TARGETS[1] + "\nCall log: ..."})
        events = self.run_session(browser, TARGETS + ["http://facebook.com/plain"])
        self.assertEqual([url for url, _ in browser.loaded], [TARGETS[0], TARGETS[2]])
        self.assertEqual(events[:3], [("opened", 0, ""),
                                      ("failed", 1, "net::ERR_NAME_NOT_RESOLVED at " + TARGETS[1]),
                                      ("opened", 2, "")])
        # An address that is not https never reaches Edge.
        self.assertEqual(events[3][:2], ("failed", 3))
        self.assertIn("https://", events[3][2])

    def test_edge_closed_by_the_user_mid_run(self):
        browser = fake_playwright.Browser(close_after=1)
        events = self.run_session(browser)
        self.assertEqual([url for url, _ in browser.loaded], [TARGETS[0]])
        self.assertEqual(events, [("opened", 0, ""), ("closed", None, "Edge was closed.")])
        self.assertTrue(browser.stopped.is_set())

    def test_finishing_the_run_closes_edge(self):
        browser = fake_playwright.Browser()
        events = queue.Queue()
        with fake_playwright.install(browser):
            session = app.PostingSession("profile-folder", TARGETS[:1], events)
            session.start()
            self.assertEqual(events.get(timeout=30), ("opened", 0, ""))
            session.finish()
            session.join(timeout=30)
        self.assertFalse(session.is_alive())
        self.assertTrue(browser.context.closed)
        self.assertEqual(events.get_nowait(), ("closed", None, "Edge was closed."))

    def test_missing_parts_are_explained_in_plain_words(self):
        edge_missing = fake_playwright.Error(
            "Chromium distribution 'msedge' is not found at C:\\Program Files (x86)\\Microsoft"
            "\\Edge\\Application\\msedge.exe\nRun \"playwright install msedge\"")
        cases = [
            ("Edge missing", edge_missing, app.EDGE_MISSING),
            ("profile in use", fake_playwright.Error("Browser closed.\n==== logs ===="),
             "Edge could not be opened: Browser closed."),
        ]
        for name, error, expected in cases:
            with self.subTest(name):
                events = self.run_session(fake_playwright.Browser(launch_error=error))
                self.assertEqual(events, [("error", None, expected)])
                self.assertNotIn("playwright install", events[0][2])
        with mock.patch.dict(sys.modules, {"playwright": None, "playwright.sync_api": None}):
            events = queue.Queue()
            app.PostingSession("profile-folder", TARGETS, events).run()
        self.assertEqual(list(events.queue), [("error", None, app.PLAYWRIGHT_MISSING)])
        self.assertIn("Run the installer again to install Playwright", app.PLAYWRIGHT_MISSING)


class EnvironmentTest(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        self.root = temp.name

    def program_files(self, name, with_edge):
        folder = os.path.join(self.root, name)
        edge = os.path.join(folder, "Microsoft", "Edge", "Application", "msedge.exe")
        os.makedirs(os.path.dirname(edge))
        if with_edge:
            open(edge, "wb").close()
        return folder, edge

    def test_edge_is_looked_for_at_both_standard_paths(self):
        x86, x86_edge = self.program_files("x86", with_edge=True)
        native, native_edge = self.program_files("native", with_edge=True)
        empty, _ = self.program_files("empty", with_edge=False)
        cases = [
            ({"ProgramFiles(x86)": x86, "ProgramFiles": native}, x86_edge),
            ({"ProgramFiles(x86)": empty, "ProgramFiles": native}, native_edge),
            ({"ProgramFiles(x86)": empty, "ProgramFiles": empty}, None),
            ({}, None),
        ]
        for environ, expected in cases:
            with self.subTest(environ=environ):
                self.assertEqual(app.find_edge(environ), expected)

    def test_status_line_says_what_to_do_about_missing_parts(self):
        folder, edge = self.program_files("pf", with_edge=True)
        with fake_playwright.install(fake_playwright.Browser()):
            status = app.environment_status({"ProgramFiles": folder})
        self.assertEqual(status, f"Playwright: installed | Edge: {edge}")
        with mock.patch.dict(sys.modules, {"playwright": None}):
            status = app.environment_status({})
        self.assertIn("Run the installer again to install Playwright", status)
        self.assertIn("Install Microsoft Edge", status)

    def test_playwright_is_not_imported_before_a_run(self):
        # A package that fails on import shows whether the program imports it.
        package = os.path.join(self.root, "playwright")
        os.makedirs(package)
        with open(os.path.join(package, "__init__.py"), "w") as stream:
            stream.write("raise ImportError('playwright was imported')\n")
        sys.path.insert(0, self.root)
        self.addCleanup(sys.path.remove, self.root)
        importlib.invalidate_caches()
        program = load_program()
        self.assertIn("Playwright: installed", program.environment_status({}))
        self.assertNotIn("playwright", sys.modules)


class ReportTest(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        self.temp = temp.name
        self.store, _, _ = app.Store.open(os.path.join(temp.name, "data"))
        self.addCleanup(self.store.close)
        self.berlin = zoneinfo.ZoneInfo("Europe/Berlin")
        spring = self.store.campaign(self.store.add_campaign(
            "Spring sale", "Message", TARGETS[:2], None))
        weekend = self.store.campaign(self.store.add_campaign(
            "Caf\u00e9, \"Weekend\"", "Message", TARGETS[2:], None))
        for campaign, started in ((spring, "2025-03-29 22:30"), (weekend, "2025-03-30 12:00"),
                                  (spring, "2025-03-31 08:00")):
            moment = datetime.datetime.fromisoformat(started).replace(tzinfo=datetime.timezone.utc)
            run_id = self.store.start_run(campaign, "Shop page", moment)
            self.store.set_outcome(run_id, 0, "posted")
        self.store.set_outcome(1, 1, "failed", "net::ERR_TIMED_OUT")

    def test_history_lists_every_target_of_every_run_newest_first(self):
        rows = app.report_rows(self.store.history(), self.berlin)
        self.assertEqual(rows, [
            ("2025-03-31 10:00", "Spring sale", "Shop page", TARGETS[0], "Posted", ""),
            ("2025-03-31 10:00", "Spring sale", "Shop page", TARGETS[1], "Waiting", ""),
            ("2025-03-30 14:00", "Caf\u00e9, \"Weekend\"", "Shop page", TARGETS[2], "Posted", ""),
            ("2025-03-29 23:30", "Spring sale", "Shop page", TARGETS[0], "Posted", ""),
            ("2025-03-29 23:30", "Spring sale", "Shop page", TARGETS[1], "Failed to open",
             "net::ERR_TIMED_OUT"),
        ])
        # The history keeps the title a run had, even after the campaign changed.
        spring = self.store.campaigns()[1]
        self.store.update_campaign(spring["id"], spring["version"], "Summer sale", "Message",
                                   TARGETS[:1], None)
        self.assertEqual([title for _, title in self.store.run_campaigns()],
                         ["Caf\u00e9, \"Weekend\"", "Summer sale"])
        self.assertEqual({row["campaign_title"] for row in self.store.history()},
                         {"Caf\u00e9, \"Weekend\"", "Spring sale"})

    def test_filters_by_campaign_and_by_local_day(self):
        spring = (self.store.campaigns()[1]["id"], None)
        cases = [
            ({"campaign": spring}, ["2025-03-31 10:00"] * 2 + ["2025-03-29 23:30"] * 2),
            # 22:30 UTC on the 29th is the 29th in Berlin, the 30th begins an hour later.
            (dict(zip(("since", "until"), app.date_span("2025-03-30", "2025-03-30", self.berlin))),
             ["2025-03-30 14:00"]),
            (dict(zip(("since", "until"), app.date_span("", "2025-03-29", self.berlin))),
             ["2025-03-29 23:30"] * 2),
            ({"campaign": spring, "since": app.date_span("2025-03-30", "", self.berlin)[0]},
             ["2025-03-31 10:00"] * 2),
            ({"campaign": (None, "Never run")}, []),
        ]
        for filters, expected in cases:
            with self.subTest(filters):
                rows = app.report_rows(self.store.history(**filters), self.berlin)
                self.assertEqual([row[0] for row in rows], expected)

    def test_csv_export_reads_back_the_same(self):
        rows = app.report_rows(self.store.history(), self.berlin)
        path = os.path.join(self.temp, "history.csv")
        app.export_csv(path, rows)
        with open(path, newline="", encoding="utf-8-sig") as stream:
            read = [tuple(row) for row in csv.reader(stream)]
        self.assertEqual(read, [app.REPORT_COLUMNS] + rows)


if __name__ == "__main__":
    unittest.main()
