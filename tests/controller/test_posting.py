"""Posting runs through a stand-in Playwright, and the reports of them."""

import csv
import datetime
import importlib
import os
import queue
import sqlite3
import subprocess
import sys
import tempfile
import unittest
import zoneinfo
from unittest import mock

import fake_playwright
from poster.clock import utc_now
from poster.posting.environment import environment_status, find_edge
from poster.posting.session import EDGE_CLOSED, EDGE_MISSING, EDGE_NOT_OPENED, LOAD_FAILED, LOAD_FAILURES, PAGES_AT_ONCE, PLAYWRIGHT_MISSING, PostingSession
from poster.reports import export_csv, REPORT_COLUMNS, report_rows
from poster.rules.planner import Planner
from poster.rules.times import date_span
from poster.store.schema import SCHEMA, SCHEMA_VERSION
from poster.store.store import Store


TARGETS = ["https://www.facebook.com/QuorvantaShop", "https://www.facebook.com/groups/123/",
           "https://www.facebook.com/profile.php?id=1000"]


class SessionTestCase(unittest.TestCase):
    def start(self, browser, urls=TARGETS, positions=None, profile=None, load_seconds=None):
        """A session on its own thread, as the window runs it; returns (session, events)."""
        patch = fake_playwright.install(browser)
        patch.start()
        self.addCleanup(patch.stop)
        self.logged = getattr(self, "logged", [])
        events = queue.Queue()
        session = PostingSession(profile or self.id(), "Shop page", urls, events,
                                     self.logged.append)
        if load_seconds is not None:
            session.load_seconds = load_seconds
        session.open(range(len(urls)) if positions is None else positions)
        session.start()
        self.addCleanup(session.join, 30)
        self.addCleanup(session.finish)
        return session, events

    def take(self, events, count):
        return [events.get(timeout=30) for _ in range(count)]

    def until_end(self, events):
        """Every event up to the session's end, the end included."""
        taken = [events.get(timeout=30)]
        while taken[-1][0] not in ("closed", "not_started"):
            taken.append(events.get(timeout=30))
        return taken


class PostingSessionTest(SessionTestCase):
    def test_opens_every_target_in_the_identity_profile_of_edge(self):
        browser = fake_playwright.Browser()
        session, events = self.start(browser, profile="profile-folder")
        self.assertEqual(sorted(self.take(events, 3)),
                         [("opened", 0, ""), ("opened", 1, ""), ("opened", 2, "")])
        self.assertEqual(browser.launches, [{"user_data_dir": "profile-folder", "channel": "msedge",
                                             "headless": False, "no_viewport": True}])
        self.assertEqual(sorted(browser.loaded), sorted(TARGETS))
        self.assertEqual(len(browser.context.pages), 3)  # the first tab is reused
        # Playwright belongs to the session's thread, never the window's.
        self.assertEqual(browser.context.owner, session.ident)
        session.finish()
        session.join(30)
        self.assertFalse(session.is_alive())
        self.assertTrue(browser.context.closed)
        self.assertTrue(browser.stopped.is_set())

    def test_a_target_that_fails_is_noted_in_plain_words_and_the_rest_open(self):
        raw = {"not found": "net::ERR_NAME_NOT_RESOLVED",
               "refused": "net::ERR_CONNECTION_REFUSED",
               "no internet": "net::ERR_INTERNET_DISCONNECTED",
               "anything else": "net::ERR_SSL_PROTOCOL_ERROR"}
        urls = [f"https://{name.replace(' ', '-')}.example/" for name in raw]
        urls += [TARGETS[0], "http://facebook.com/plain"]
        browser = fake_playwright.Browser(failing=dict(zip(urls, raw.values())))
        _, events = self.start(browser, urls)
        got = {position: (kind, text) for kind, position, text in self.take(events, len(urls))}
        expected_words = [words for _, words in LOAD_FAILURES] + [LOAD_FAILED]
        for position, (name, words) in enumerate(zip(raw, expected_words)):
            with self.subTest(name):
                self.assertEqual(got[position], ("failed", words))
                self.assertTrue(any(raw[name] in line for line in self.logged))
        self.assertEqual(got[4], ("opened", ""))
        self.assertEqual(got[5][0], "failed")  # not https: never reaches Edge
        self.assertIn("https://", got[5][1])
        self.assertNotIn(urls[5], browser.started)
        for kind, text in got.values():
            self.assertNotIn("net::", text)

    def test_the_user_closing_edge_ends_the_run_and_nothing_opens_again(self):
        # Four slow targets load while two wait their turn; then Edge is closed.
        urls = [f"https://slow{number}.example/" for number in range(4)] + TARGETS[:2]
        cases = [("every window, a new one would open", "new window", False),
                 ("every window, new tabs refused", "refuse", False),
                 ("just as the next tab is asked for", "new window", True),
                 ("just as the next tab is asked for, refused", "refuse", True),
                 ("the process killed", "kill", False)]
        for name, after_close, on_new_tab in cases:
            with self.subTest(name):
                browser = fake_playwright.Browser(slow=urls[:4], after_close=after_close)
                session, events = self.start(browser, urls, profile=f"{self.id()}-{name}")
                browser.wait_for(lambda: len(browser.started) == 4)
                if on_new_tab:  # the first slow one ends, so the next tab is asked for
                    browser.close_windows(on_new_tab=True)
                    browser.finish_loading(urls[0])
                elif after_close == "kill":
                    browser.kill()
                else:
                    browser.close_windows()
                taken = self.until_end(events)
                self.assertEqual(taken[-1], ("closed", None, EDGE_CLOSED))
                not_opened = {position for kind, position, _ in taken if kind == "not_opened"}
                self.assertEqual(not_opened, set(range(6)) - {0} if on_new_tab else set(range(6)))
                self.assertTrue(all(text == "Edge was closed" for kind, _, text in taken
                                    if kind == "not_opened"))
                self.assertNotIn("failed", [kind for kind, _, _ in taken])
                self.assertEqual(browser.started_after_close, [])
                session.join(30)
                self.assertTrue(browser.context.closed)  # no window left behind

    def test_finish_closes_edge_at_once_and_the_identity_can_run_again(self):
        slow = "https://slow.example/"
        browser = fake_playwright.Browser(slow=[slow])
        first, _ = self.start(browser, [slow], profile="shared-profile")
        browser.wait_for(lambda: browser.started == [slow])
        first.finish()
        _, events = self.start(browser, TARGETS[:1], profile="shared-profile")
        self.assertEqual(events.get(timeout=30), ("opened", 0, ""))
        first.join(30)
        self.assertFalse(first.is_alive())
        self.assertTrue(browser.contexts[0].closed)
        self.assertEqual(browser.loaded, TARGETS[:1])  # the slow page was never waited for

    def test_targets_load_four_at_a_time_and_a_slow_one_holds_up_no_other(self):
        slow = [f"https://slow{number}.example/" for number in range(5)]
        browser = fake_playwright.Browser(slow=slow)
        session, events = self.start(browser, slow + TARGETS)
        browser.wait_for(lambda: len(browser.started) == 4)
        for url in slow[1:4]:
            browser.finish_loading(url)
        # Everything but the two slow sites opens while they still load.
        self.assertEqual(sorted(self.take(events, 6)),
                         [("opened", position, "") for position in (1, 2, 3, 5, 6, 7)])
        self.assertTrue(events.empty())
        self.assertEqual(browser.most_loading_at_once, PAGES_AT_ONCE)

    def test_a_target_that_times_out_says_so_and_can_be_opened_again(self):
        slow = "https://slow.example/"
        browser = fake_playwright.Browser(slow=[slow])
        session, events = self.start(browser, [slow], load_seconds=0.5)
        self.assertEqual(events.get(timeout=30),
                         ("failed", 0, "The page did not load within 0.5 seconds."))
        browser.slow.discard(slow)  # the site answers now
        session.open([0])
        self.assertEqual(events.get(timeout=30), ("opened", 0, ""))
        self.assertEqual(len(browser.context.pages), 1)  # in the tab it had

    def test_why_edge_could_not_be_opened_is_said_in_plain_words(self):
        edge_missing = fake_playwright.Error(
            "BrowserType.launch_persistent_context: Chromium distribution 'msedge' is not found "
            "at C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe\n"
            "Run \"playwright install msedge\"")
        cases = [
            ("Edge missing", {"launch_error": edge_missing}, EDGE_MISSING),
            ("profile in use by another run", {"in_use_elsewhere": ["busy-profile"]},
             "Edge is already open for Shop page. Finish that run or close that Edge window "
             "first."),
            ("anything else", {"launch_error": fake_playwright.Error("Browser closed.\n== logs")},
             EDGE_NOT_OPENED),
        ]
        for name, settings, expected in cases:
            with self.subTest(name):
                self.logged = []
                _, events = self.start(fake_playwright.Browser(**settings), profile="busy-profile")
                self.assertEqual(self.until_end(events), [("not_started", None, expected)])
                self.assertEqual(len(self.logged), 1)
                self.assertNotIn("playwright", expected.lower())
        with mock.patch.dict(sys.modules, {"playwright": None, "playwright.sync_api": None}):
            events = queue.Queue()
            PostingSession("profile-folder", "Shop page", TARGETS, events, print).run()
        self.assertEqual(list(events.queue), [("not_started", None, PLAYWRIGHT_MISSING)])
        self.assertIn("Run the installer again to install Playwright", PLAYWRIGHT_MISSING)


HOLD_A_RUN = """
import sys, time
from poster.rules.planner import Planner
from poster.store.store import Store
store, _, _ = Store.open(sys.argv[1])
planner = Planner(store, {"LOCALAPPDATA": sys.argv[2]})
run = planner.begin_run(store.campaigns()[0]["id"])
store.set_outcomes(run.run_id, [(0, "posted", ""), (1, "opened", "")])
print("showing the run", flush=True)
time.sleep(600)
"""


class RunRecordTest(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        self.folder = os.path.join(temp.name, "data")
        self.environ = {"LOCALAPPDATA": os.path.join(temp.name, "Local")}
        self.store, _, _ = Store.open(self.folder)
        self.addCleanup(self.store.close)
        identity = self.store.add_identity("Shop page")
        self.campaign = self.store.campaign(self.store.add_campaign(
            "Spring sale", "Message", TARGETS, identity))
        self.planner = Planner(self.store, self.environ)

    def outcomes(self, run_id):
        return [row["outcome"] for row in self.store.run_targets(run_id)]

    def test_a_program_killed_mid_run_leaves_it_interrupted_and_continuable(self):
        holder = subprocess.Popen([sys.executable, "-c", HOLD_A_RUN, self.folder,
                                   self.environ["LOCALAPPDATA"]],
                                  cwd=os.path.dirname(os.path.abspath(__file__)),
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline(), "showing the run\n")
        self.assertEqual(self.planner.interrupt_cut_off_runs(), 0)  # it is still shown
        holder.kill()
        holder.wait()
        self.assertEqual(self.planner.interrupt_cut_off_runs(), 1)
        [run] = self.store.history()[:1]
        self.assertEqual(self.outcomes(run["run_id"]), ["posted", "interrupted", "interrupted"])
        continued = self.planner.continue_run(run["run_id"])
        self.addCleanup(continued.lock.release)
        self.assertEqual((continued.campaign["message"], continued.campaign["targets"],
                          continued.outcomes),
                         ("Message", TARGETS, ["posted", "interrupted", "interrupted"]))
        with self.assertRaisesRegex(ValueError, "open in another window"):
            self.planner.continue_run(run["run_id"])
        self.assertEqual(self.planner.interrupt_cut_off_runs(), 0)

    def test_what_cannot_be_continued_says_why(self):
        ended = self.planner.begin_run(self.campaign["id"])
        self.planner.end_run(ended, [(0, "posted", ""), (1, "skipped", ""), (2, "posted", "")])
        never = self.planner.begin_run(self.campaign["id"])
        self.store.run_not_started(never.run_id, "Edge is missing.")
        never.lock.release()
        for name, run_id, words in (("all marked", ended.run_id, "marked Posted or Skipped"),
                                    ("never started", never.run_id, "never started")):
            with self.subTest(name):
                with self.assertRaisesRegex(ValueError, words):
                    self.planner.continue_run(run_id)

    def test_a_run_that_did_not_start_is_one_row_with_why(self):
        run = self.planner.begin_run(self.campaign["id"])
        self.addCleanup(run.lock.release)
        self.assertTrue(self.store.run_not_started(run.run_id, "Edge is already open for Shop."))
        rows = report_rows(self.store.history())
        self.assertEqual([row[3:] for row in rows], [("", "Not started",
                                                      "Edge is already open for Shop.")])
        # A continued run that cannot open Edge keeps what it had.
        marked = self.planner.begin_run(self.campaign["id"])
        self.addCleanup(marked.lock.release)
        self.store.set_outcome(marked.run_id, 0, "posted")
        self.assertFalse(self.store.run_not_started(marked.run_id, "Edge is missing."))
        self.assertEqual(self.outcomes(marked.run_id), ["posted", "waiting", "waiting"])

    def test_marking_hundreds_of_targets_is_one_transaction(self):
        campaign = dict(self.campaign, targets=[f"https://x.example/{n}" for n in range(500)])
        run_id = self.store.start_run(campaign, "Shop page", utc_now())
        begun = []
        self.store.db.set_trace_callback(
            lambda statement: begun.append(statement) if statement.startswith("BEGIN") else None)
        self.store.set_outcomes(run_id, [(position, "unmarked", "") for position in range(500)])
        self.store.db.set_trace_callback(None)
        self.assertEqual(len(begun), 1)
        self.assertEqual(set(self.outcomes(run_id)), {"unmarked"})

    def test_a_data_file_of_the_first_version_keeps_its_runs(self):
        path = os.path.join(self.folder, "first.sqlite3")
        with sqlite3.connect(path) as raw:
            for statement in SCHEMA:
                raw.execute(statement)
            raw.execute("INSERT INTO runs (started_utc, campaign_title, identity_name) "
                        "VALUES ('2025-03-29T12:00:00+00:00', 'Old sale', 'Shop page')")
            raw.execute("INSERT INTO run_targets VALUES (1, 0, 'https://a.example/', 'posted', '')")
        raw.close()
        store = Store(path)
        self.addCleanup(store.close)
        self.assertEqual(store.db.execute("PRAGMA user_version").fetchone()[0],
                         SCHEMA_VERSION)
        self.assertEqual([(row["campaign_title"], row["outcome"]) for row in store.history()],
                         [("Old sale", "posted")])
        self.assertEqual(store.run(1)["state"], "ended")
        with self.assertRaisesRegex(ValueError, "earlier version"):
            Planner(store, self.environ).continue_run(1)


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
                self.assertEqual(find_edge(environ), expected)

    def test_status_line_says_what_to_do_about_missing_parts(self):
        folder, edge = self.program_files("pf", with_edge=True)
        with fake_playwright.install(fake_playwright.Browser()):
            status = environment_status({"ProgramFiles": folder})
        self.assertEqual(status, f"Playwright: installed | Edge: {edge}")
        with mock.patch.dict(sys.modules, {"playwright": None}):
            status = environment_status({})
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
        self.assertIn("Playwright: installed", environment_status({}))
        self.assertNotIn("playwright", sys.modules)


class ReportTest(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        self.temp = temp.name
        self.store, _, _ = Store.open(os.path.join(temp.name, "data"))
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
        rows = report_rows(self.store.history(), self.berlin)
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
        self.assertEqual([title for _, title in self.store.report_campaigns()],
                         ["Caf\u00e9, \"Weekend\"", "Summer sale"])
        self.assertEqual({row["campaign_title"] for row in self.store.history()},
                         {"Caf\u00e9, \"Weekend\"", "Spring sale"})

    def test_filters_by_campaign_and_by_local_day(self):
        spring = (self.store.campaigns()[1]["id"], None)
        cases = [
            ({"campaign": spring}, ["2025-03-31 10:00"] * 2 + ["2025-03-29 23:30"] * 2),
            # 22:30 UTC on the 29th is the 29th in Berlin, the 30th begins an hour later.
            (dict(zip(("since", "until"), date_span("2025-03-30", "2025-03-30", self.berlin))),
             ["2025-03-30 14:00"]),
            (dict(zip(("since", "until"), date_span("", "2025-03-29", self.berlin))),
             ["2025-03-29 23:30"] * 2),
            ({"campaign": spring, "since": date_span("2025-03-30", "", self.berlin)[0]},
             ["2025-03-31 10:00"] * 2),
            ({"campaign": (None, "Never run")}, []),
        ]
        for filters, expected in cases:
            with self.subTest(filters):
                rows = report_rows(self.store.history(**filters), self.berlin)
                self.assertEqual([row[0] for row in rows], expected)

    def test_csv_export_reads_back_the_same(self):
        rows = report_rows(self.store.history(), self.berlin)
        path = os.path.join(self.temp, "history.csv")
        export_csv(path, rows)
        with open(path, newline="", encoding="utf-8-sig") as stream:
            read = [tuple(row) for row in csv.reader(stream)]
        self.assertEqual(read, [REPORT_COLUMNS] + rows)


if __name__ == "__main__":
    unittest.main()
