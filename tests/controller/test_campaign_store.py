"""The controller's non-window layer: the campaign file and the Edge helper."""

import datetime
import importlib
import importlib.machinery
import json
import os
import queue
import sys
import tempfile
import unittest
from unittest import mock

from controller_program import load_program

app = load_program()

FIRST = {"title": "Spring sale",
         "message": "Everything 20 % off \u2014 this week only!\nSee you \U0001F600",
         "targets": ["https://www.facebook.com/QuorvantaShop",
                     "https://www.facebook.com/groups/123456789/"]}
SECOND = {"title": "Opening hours", "message": "Open Sundays from now on.",
          "targets": ["http://m.facebook.com/profile.php?id=1000"]}


class StoreTestCase(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        self.folder = os.path.join(temp.name, app.APP_NAME)
        self.store = app.CampaignStore(self.folder)

    def write_raw(self, data):
        os.makedirs(self.folder, exist_ok=True)
        with open(self.store.path, "wb") as stream:
            stream.write(data)

    def read_raw(self):
        with open(self.store.path, "rb") as stream:
            return stream.read()


class RoundTripTest(StoreTestCase):
    def test_saved_campaigns_load_back_unchanged(self):
        self.store.save([FIRST, SECOND])
        campaigns, set_aside = app.CampaignStore(self.folder).load()
        self.assertEqual(campaigns, [FIRST, SECOND])
        self.assertIsNone(set_aside)
        # Only the data file remains: no temporary file is left behind.
        self.assertEqual(os.listdir(self.folder), [app.DATA_FILE_NAME])
        raw = self.read_raw()
        self.assertFalse(raw.startswith(b"\xef\xbb\xbf"))
        self.assertEqual(json.loads(raw.decode("utf-8"))["version"], 1)

    def test_saving_again_replaces_the_campaigns(self):
        self.store.save([FIRST, SECOND])
        self.store.save([SECOND])
        self.assertEqual(self.store.load(), ([SECOND], None))

    def test_missing_file_means_no_campaigns_and_creates_nothing(self):
        self.assertEqual(self.store.load(), ([], None))
        self.assertFalse(os.path.exists(self.folder))

    def test_invalid_campaigns_are_refused_before_the_file_is_touched(self):
        self.store.save([FIRST])
        before = self.read_raw()
        cases = {
            "empty title": dict(FIRST, title="  "),
            "blank message": dict(FIRST, message="\n "),
            "no targets": dict(FIRST, targets=[]),
            "address without scheme": dict(FIRST, targets=["www.facebook.com/page"]),
            "other scheme": dict(FIRST, targets=["javascript:alert(1)"]),
            "no host": dict(FIRST, targets=["https://"]),
            "space inside": dict(FIRST, targets=["https://www.face book.com/"]),
            "bad port": dict(FIRST, targets=["https://www.facebook.com:web/"]),
            "unknown field": dict(FIRST, password="x"),
            "missing field": {"title": "t", "message": "m"},
        }
        for name, campaign in cases.items():
            with self.subTest(name):
                with self.assertRaises(ValueError):
                    self.store.save([SECOND, campaign])
                self.assertEqual(self.read_raw(), before)
                self.assertEqual(os.listdir(self.folder), [app.DATA_FILE_NAME])

    def test_target_addresses_must_be_http_or_https(self):
        cases = [
            ("https://www.facebook.com/groups/123/", True),
            ("HTTPS://facebook.com", True),
            ("http://example.org:8080/page?id=1#top", True),
            ("https://www.facebook.com/page\n", False),
            ("file:///C:/Users/me/page.html", False),
            ("https:///path-only", False),
            ("//www.facebook.com/page", False),
            ("", False),
            (None, False),
        ]
        for url, accepted in cases:
            with self.subTest(url=url):
                if accepted:
                    self.assertIsNone(app.check_target(url))
                else:
                    with self.assertRaises(ValueError):
                        app.check_target(url)


class DamagedFileTest(StoreTestCase):
    def test_unreadable_file_is_set_aside_byte_for_byte(self):
        valid = {"version": 1, "campaigns": [FIRST]}
        cases = {
            "not JSON": b'{"version": 1, "campaigns": [',
            "not UTF-8": b'{"version": 1, "campaigns": [], "x": "\xff"}',
            "empty file": b"",
            "top level is a list": b"[]",
            "other version": json.dumps(dict(valid, version=2)).encode(),
            "campaigns not a list": json.dumps(dict(valid, campaigns={})).encode(),
            "campaign with a bad target": json.dumps(
                dict(valid, campaigns=[dict(FIRST, targets=["ftp://x"])])).encode(),
            "campaign with a number as title": json.dumps(
                dict(valid, campaigns=[dict(FIRST, title=7)])).encode(),
            "nested too deep to parse": b"[" * 100000 + b"]" * 100000,
        }
        for name, data in cases.items():
            with self.subTest(name):
                self.write_raw(data)
                campaigns, set_aside = self.store.load()
                self.assertEqual(campaigns, [])
                self.assertIsNotNone(set_aside)
                self.assertEqual(os.path.dirname(set_aside), self.folder)
                self.assertTrue(os.path.basename(set_aside).startswith("campaigns.json.damaged-"))
                self.assertFalse(os.path.exists(self.store.path))
                with open(set_aside, "rb") as stream:
                    self.assertEqual(stream.read(), data)
                # The next save starts a fresh file and leaves the kept one alone.
                self.store.save([SECOND])
                self.assertEqual(self.store.load(), ([SECOND], None))
                with open(set_aside, "rb") as stream:
                    self.assertEqual(stream.read(), data)
                os.remove(set_aside)
                os.remove(self.store.path)

    def test_file_that_cannot_be_opened_is_left_where_it_is(self):
        # A locked or unreadable file may be intact: loading fails loudly instead.
        os.makedirs(self.store.path)
        with self.assertRaises(OSError):
            self.store.load()
        self.assertEqual(os.listdir(self.folder), [app.DATA_FILE_NAME])

    def test_set_aside_name_never_replaces_an_earlier_one(self):
        fixed = datetime.datetime(2024, 5, 6, 7, 8, 9)
        clock = mock.Mock(wraps=datetime)
        clock.datetime.now.return_value = fixed
        base = self.store.path + ".damaged-20240506-070809"
        with mock.patch.object(app, "datetime", clock):
            self.write_raw(b"first damage")
            self.assertEqual(self.store.load(), ([], base))
            self.write_raw(b"second damage")
            self.assertEqual(self.store.load(), ([], base + "-2"))
            self.write_raw(b"third damage")
            self.assertEqual(self.store.load(), ([], base + "-3"))
        for path, data in ((base, b"first damage"), (base + "-2", b"second damage"),
                           (base + "-3", b"third damage")):
            with open(path, "rb") as stream:
                self.assertEqual(stream.read(), data)


class InterruptedSaveTest(StoreTestCase):
    def test_failure_during_save_keeps_the_old_file(self):
        def half_written(document, stream, **options):
            stream.write('{"version": 1, "campaigns": [{"title": "Sec')
            raise OSError("disk full")

        faults = {
            "writing stops halfway": mock.patch.object(app.json, "dump", side_effect=half_written),
            "flush to disk fails": mock.patch.object(app.os, "fsync", side_effect=OSError("I/O")),
            "replace fails": mock.patch.object(app.os, "replace",
                                               side_effect=PermissionError("file in use")),
            "interrupted by the user": mock.patch.object(app.os, "replace",
                                                         side_effect=KeyboardInterrupt),
        }
        self.store.save([FIRST])
        before = self.read_raw()
        for name, fault in faults.items():
            with self.subTest(name):
                with fault, self.assertRaises((OSError, KeyboardInterrupt)):
                    self.store.save([SECOND])
                self.assertEqual(self.read_raw(), before)
                self.assertEqual(os.listdir(self.folder), [app.DATA_FILE_NAME])
                self.assertEqual(self.store.load(), ([FIRST], None))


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
            ({"ProgramFiles": native}, native_edge),
            ({"ProgramFiles(x86)": empty, "ProgramFiles": empty}, None),
            ({}, None),
        ]
        for environ, expected in cases:
            with self.subTest(environ=environ):
                self.assertEqual(app.find_edge(environ), expected)

    def test_status_line_reports_playwright_and_edge(self):
        folder, edge = self.program_files("pf", with_edge=True)
        package = importlib.machinery.ModuleSpec("playwright", None)
        for found, environ, fragments in (
                (package, {"ProgramFiles": folder}, ["Playwright: installed", edge]),
                (None, {}, ["Playwright: not installed", "Edge: not found"])):
            with self.subTest(playwright=bool(found), edge=bool(environ)):
                with mock.patch.object(app.importlib.util, "find_spec", return_value=found):
                    status = app.environment_status(environ)
                for fragment in fragments:
                    self.assertIn(fragment, status)

    def test_playwright_is_not_imported_before_it_is_needed(self):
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


class FakeTimeout(Exception):
    pass


class FakeContext:
    """Stands in for Playwright's browser context; `on_wait` plays the user."""

    def __init__(self, log, failing=(), on_wait=None):
        self.log, self.failing, self.on_wait = log, failing, on_wait or (lambda context: "close")
        self.handlers = {}
        self.pages = [self.make_page("first tab")]

    def make_page(self, name):
        context = self

        class Page:
            def goto(self, url, wait_until=None):
                context.log.append((name, url, wait_until))
                if url in context.failing:
                    raise RuntimeError("net::ERR_NAME_NOT_RESOLVED at " + url)
        return Page()

    def new_page(self):
        return self.make_page(f"tab {len(self.log) + 1}")

    def on(self, event, handler):
        self.handlers[event] = handler

    def wait_for_event(self, event, timeout=None):
        assert event == "close" and timeout
        if self.on_wait(self) == "close":
            self.handlers["close"](self)
            return self
        raise FakeTimeout()


class EdgeSessionTest(unittest.TestCase):
    def run_session(self, requests, context=None, launch_error=None):
        """Runs the session on this thread with a fake Playwright; returns the
        launch arguments, the reports and whether Playwright was stopped."""
        launches, stopped = [], []
        context = context or FakeContext([])

        class Chromium:
            def launch_persistent_context(self, **arguments):
                launches.append(arguments)
                if launch_error:
                    raise launch_error
                return context

        class Playwright:
            chromium = Chromium()

            def __enter__(self):
                return self

            def __exit__(self, *exc):
                stopped.append(True)

        reports = queue.Queue()
        session = app.EdgeSession("profile-folder", reports,
                                  load_playwright=lambda: (Playwright, FakeTimeout))
        self.session = session
        for urls in requests:
            session.open_targets(urls)
        session.run()
        return launches, list(reports.queue), stopped

    def test_opens_every_target_in_edge_with_the_persistent_profile(self):
        context = FakeContext([])
        launches, reports, stopped = self.run_session([FIRST["targets"]], context)
        self.assertEqual(launches, [{"user_data_dir": "profile-folder", "channel": "msedge",
                                     "headless": False}])
        self.assertEqual([(page, url) for page, url, _ in context.log],
                         [("first tab", FIRST["targets"][0]), ("tab 2", FIRST["targets"][1])])
        self.assertEqual([kind for kind, _ in reports], ["info", "ended"])
        self.assertEqual(stopped, [True])

    def test_one_failing_target_does_not_stop_the_others(self):
        urls = ["https://a.example/", "https://bad.example/", "https://c.example/"]
        context = FakeContext([], failing={"https://bad.example/"})
        _, reports, _ = self.run_session([urls], context)
        self.assertEqual([url for _, url, _ in context.log], urls)
        kinds = [kind for kind, _ in reports]
        self.assertEqual(kinds, ["error", "ended"])
        self.assertIn("https://bad.example/", reports[0][1])
        self.assertNotIn("https://a.example/", reports[0][1])

    def test_waits_for_the_user_and_takes_later_campaigns(self):
        later = ["https://later.example/"]

        def user(context):
            # First wait: the user opens another campaign; second wait: closes Edge.
            if len(context.log) == 1:
                self.session.open_targets(later)
                return "timeout"
            return "close"

        context = FakeContext([], on_wait=user)
        _, reports, _ = self.run_session([["https://first.example/"]], context)
        self.assertEqual([url for _, url, _ in context.log], ["https://first.example/"] + later)
        self.assertEqual([kind for kind, _ in reports], ["info", "info", "ended"])

    def test_request_arriving_while_edge_closes_is_reported(self):
        def user(context):
            self.session.open_targets(["https://too-late.example/"])
            return "close"

        _, reports, _ = self.run_session([["https://a.example/"]], FakeContext([], on_wait=user))
        self.assertEqual([kind for kind, _ in reports], ["info", "ended", "error"])
        self.assertIn("again", reports[-1][1])

    def test_launch_failure_is_reported(self):
        launches, reports, stopped = self.run_session(
            [["https://a.example/"]], launch_error=RuntimeError("msedge is not found"))
        self.assertEqual(len(launches), 1)
        self.assertEqual(len(reports), 1)
        kind, text = reports[0]
        self.assertEqual(kind, "error")
        self.assertIn("could not be opened", text)
        self.assertIn("msedge is not found", text)
        self.assertEqual(stopped, [True])


if __name__ == "__main__":
    unittest.main()
