"""The controller's window under a real Tk display (tests/with_display.sh
gives a private Xvfb), driven as a user would."""

import csv
import datetime
import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import tkinter as tk
import unittest
import zlib
import zoneinfo
from tkinter import ttk
from unittest import mock

import fake_playwright
from controller_program import load_program

app = load_program()

UTC = datetime.timezone.utc
BERLIN = zoneinfo.ZoneInfo("Europe/Berlin")
TARGETS = ["https://www.facebook.com/QuorvantaShop", "https://www.facebook.com/groups/123/"]


def widgets(widget):
    yield widget
    for child in widget.winfo_children():
        yield from widgets(child)


def retype(entry, text):
    entry.delete(0, "end")
    entry.insert(0, text)


def xwd_to_png(xwd, png_path):
    """Write the 32-bit TrueColor image that xwd saved as a PNG file."""
    fields = struct.unpack(">25I", xwd[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, colours = fields[14:17], fields[19]
    assert bits_per_pixel == 32, "xwd of a 24-bit display"
    start = header_size + 12 * colours
    pixel = struct.Struct("<I" if byte_order == 0 else ">I")
    shifts = [(mask & -mask).bit_length() - 1 for mask in masks]
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # PNG filter: none
        line = xwd[start + y * bytes_per_line:start + y * bytes_per_line + 4 * width]
        for (value,) in pixel.iter_unpack(line):
            rows += bytes((value & mask) >> shift for mask, shift in zip(masks, shifts))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))

    with open(png_path, "wb") as stream:
        stream.write(b"\x89PNG\r\n\x1a\n"
                     + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b""))


class DpiAwarenessTest(unittest.TestCase):
    def test_asks_windows_for_sharp_drawing_with_the_call_it_has(self):
        for name, shcore, falls_back in (("Windows 8.1 and later", mock.Mock(), False),
                                         ("Windows 7: no shcore", mock.Mock(spec=[]), True)):
            with self.subTest(name):
                windll = mock.Mock(shcore=shcore)
                with mock.patch.object(app.sys, "platform", "win32"), \
                        mock.patch.dict(sys.modules, {"ctypes": mock.Mock(windll=windll)}):
                    app.make_dpi_aware()
                self.assertEqual(windll.user32.SetProcessDPIAware.called, falls_back)
                if not falls_back:
                    shcore.SetProcessDpiAwareness.assert_called_once_with(1)


@unittest.skipIf(sys.platform != "win32" and not os.environ.get("DISPLAY"),
                 "no X display: run this test through tests/with_display.sh")
class WindowTestCase(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        self.folder = os.path.join(temp.name, "Documents", app.APP_NAME)
        self.environ = {"LOCALAPPDATA": os.path.join(temp.name, "AppData", "Local")}
        self.now = datetime.datetime(2025, 3, 29, 12, 0, tzinfo=UTC)

    def other_window(self):
        """The store as another window or process sees it."""
        store, _, _ = app.Store.open(self.folder)
        self.addCleanup(store.close)
        return store

    def open_window(self):
        self.root = tk.Tk()
        self.addCleanup(self.destroy)
        self.window = app.PosterWindow(self.root, self.folder, environ=self.environ, zone=BERLIN,
                                       clock=lambda: self.now)
        self.root.update()
        return self.window

    def destroy(self):
        try:
            self.window.shut_down()
        except tk.TclError:
            pass  # the test closed the window itself

    def pump_until(self, condition):
        """Let the window run until condition() holds (the posting thread reports
        through the event loop)."""
        deadline = time.monotonic() + 30
        while not condition():
            self.assertLess(time.monotonic(), deadline, "the window never got there")
            self.root.update()
            time.sleep(0.01)

    def type_campaign(self, title, message, targets, identity=0):
        window = self.window
        window.tabs.select(app.CAMPAIGNS_TAB)
        window.new()
        window.title_entry.insert(0, title)
        window.message_text.insert("1.0", message)
        window.targets_text.insert("1.0", "\n".join(targets))
        if identity is not None:
            window.identity_choice.current(identity)

    def add_identity(self, name):
        window = self.window
        window.tabs.select(app.IDENTITIES_TAB)
        window.new()
        window.identity_entry.insert(0, name)
        window.save()

    def listed_campaigns(self):
        return list(self.window.campaign_list.get(0, "end"))

    def statuses(self, panel):
        return [panel.tree.item(iid, "values")[1] for iid in panel.tree.get_children()]


class FirstUseTest(WindowTestCase):
    def test_identity_campaign_schedule_run_and_report(self):
        window = self.open_window()
        self.add_identity("Shop page")
        self.type_campaign("Spring sale", "Saved text", TARGETS)
        self.assertIsNotNone(window.save_campaign())
        # Defect 2: the run must post the text on screen, saved first, not the saved one.
        window.message_text.delete("1.0", "end")
        window.message_text.insert("1.0", "Text on screen \U0001F600")
        window.tabs.select(app.SCHEDULE_TAB)
        window.schedule_campaign.current(0)
        self.assertEqual(window.schedule_date.get(), "2025-03-29")  # today, to start from
        retype(window.schedule_date, "2025-03-30")
        window.schedule_time.insert(0, "02:30")  # in the spring gap: fires at 03:00
        window.schedule_repeat.set("daily")
        window.add_schedule()
        self.assertEqual(window.schedule_tree.item(window.schedule_tree.get_children()[0],
                                                   "values"),
                         ("Spring sale", "daily", "2025-03-30 03:00", ""))
        window.tabs.select(app.CAMPAIGNS_TAB)
        browser = fake_playwright.Browser()
        with fake_playwright.install(browser):
            window.root.event_generate("<Control-e>")
            panel = window.panel
            self.assertIsNotNone(panel)
            self.assertEqual(self.root.clipboard_get(), "Text on screen \U0001F600")
            self.assertEqual(window.store.campaigns()[0]["message"], "Text on screen \U0001F600")
            self.pump_until(lambda: self.statuses(panel) == ["Opened", "Opened"])
            identity = window.store.identities()[0]
            self.assertEqual(browser.launches[0]["user_data_dir"], os.path.join(
                self.environ["LOCALAPPDATA"], app.APP_NAME, "profiles", identity["profile"]))
            self.assertEqual(browser.launches[0]["channel"], "msedge")
            panel.tree.selection_set("1")
            panel.mark("skipped")
            panel.tree.selection_set(())
            panel.mark("posted")  # the first target not yet marked
            self.assertEqual(self.statuses(panel), ["Posted", "Skipped"])
            panel.finish()
            self.pump_until(lambda: browser.stopped.is_set())
        window.tabs.select(app.REPORTS_TAB)
        shown = [window.report_tree.item(iid, "values")
                 for iid in window.report_tree.get_children()]
        self.assertEqual([row[1:5] for row in shown],
                         [("Spring sale", "Shop page", TARGETS[0], "Posted"),
                          ("Spring sale", "Shop page", TARGETS[1], "Skipped")])
        self.assertEqual(shown[0][0], "2025-03-29 13:00")
        export = os.path.join(os.path.dirname(self.folder), "history.csv")
        with mock.patch.object(app.filedialog, "asksaveasfilename", return_value=export):
            window.export_reports()
        with open(export, newline="", encoding="utf-8-sig") as stream:
            self.assertEqual([tuple(row) for row in csv.reader(stream)],
                             [app.REPORT_COLUMNS] + shown)
        window.report_dates[0].insert(0, "2025-03-30")
        self.assertEqual(window.show_reports(), [])
        window.report_dates[0].insert(0, "x")
        with mock.patch.object(app.messagebox, "showerror") as shown_error:
            self.assertIsNone(window.show_reports())
        self.assertIn("YYYY-MM-DD", shown_error.call_args.args[1])

    def test_edge_closed_mid_run_and_missing_parts(self):
        window = self.open_window()
        self.add_identity("Shop page")
        self.type_campaign("Spring sale", "Text", TARGETS + ["https://facebook.com/third"])
        browser = fake_playwright.Browser(close_after=1)
        with fake_playwright.install(browser):
            window.start_posting_run()
            panel = window.panel
            self.pump_until(lambda: "Waiting" not in self.statuses(panel))
        self.assertEqual(self.statuses(panel), ["Opened", "Failed to open", "Failed to open"])
        self.assertEqual(panel.tree.item("1", "values")[2], app.EDGE_CLOSED)
        self.assertIn("Edge was closed", panel.problem.get())
        panel.finish()
        outcomes = [row["outcome"] for row in window.store.history()]
        self.assertEqual(outcomes, ["unmarked", "failed", "failed"])

        with mock.patch.dict(sys.modules, {"playwright": None, "playwright.sync_api": None}):
            window.start_posting_run()
            panel = window.panel
            self.pump_until(lambda: panel.problem.get())
        self.assertEqual(panel.problem.get(), app.PLAYWRIGHT_MISSING)

    def test_a_run_needs_an_identity_and_a_valid_form(self):
        window = self.open_window()
        self.type_campaign("Spring sale", "Text", TARGETS, identity=None)
        for name, change in (("no identity", lambda: None),
                             ("invalid target", lambda: window.targets_text.insert("1.0", "x\n"))):
            with self.subTest(name), mock.patch.object(app.messagebox, "showerror") as shown:
                change()
                window.start_posting_run()
                shown.assert_called_once()
                self.assertIsNone(window.panel)


class DataTest(WindowTestCase):
    def test_two_windows_keep_each_others_changes(self):
        # Defect 1: window B adds "Weekend", window A edits "Spring sale"; both stay.
        window = self.open_window()
        self.type_campaign("Spring sale", "Text", TARGETS, identity=None)
        window.save_campaign()
        other = self.other_window()
        other.add_campaign("Weekend", "Open", TARGETS[:1], None)
        window.title_entry.insert("end", " 2")
        window.save()
        self.assertEqual([c["title"] for c in other.campaigns()], ["Spring sale 2", "Weekend"])
        self.assertEqual(self.listed_campaigns(), ["Spring sale 2", "Weekend"])

    def test_an_edit_over_a_newer_version_shows_that_version(self):
        window = self.open_window()
        self.type_campaign("Spring sale", "Mine", TARGETS, identity=None)
        window.save_campaign()
        other = self.other_window()
        stored = other.campaigns()[0]
        other.update_campaign(stored["id"], stored["version"], "Spring sale", "Theirs",
                              TARGETS, None)
        # The form is untouched, so the next refresh shows their version.
        window._tick()
        self.assertEqual(window.message_text.get("1.0", "end-1c"), "Theirs")
        stored = other.campaigns()[0]
        other.update_campaign(stored["id"], stored["version"], "Spring sale", "Theirs again",
                              TARGETS, None)
        window.message_text.insert("end", " and mine")  # typing before the refresh
        window._tick()
        self.assertEqual(window.message_text.get("1.0", "end-1c"), "Theirs and mine")
        with mock.patch.object(app.messagebox, "showwarning") as warned:
            self.assertIsNone(window.save_campaign())
        warned.assert_called_once()
        self.assertIn("changed in another window", warned.call_args.args[1])
        self.assertEqual(window.message_text.get("1.0", "end-1c"), "Theirs again")
        self.assertEqual(self.root.clipboard_get(), "Theirs and mine")
        self.assertEqual(other.campaigns()[0]["message"], "Theirs again")

    def test_a_schedule_for_a_campaign_deleted_elsewhere_is_refused(self):
        window = self.open_window()
        self.type_campaign("Spring sale", "Text", TARGETS, identity=None)
        stored = window.save_campaign()
        self.other_window().delete_campaign(stored["id"], stored["version"])
        window.tabs.select(app.SCHEDULE_TAB)
        window.schedule_campaign.current(0)  # still listed: no refresh yet
        retype(window.schedule_date, "2025-04-01")
        window.schedule_time.insert(0, "09:00")
        with mock.patch.object(app.messagebox, "showerror") as shown:
            window.add_schedule()
        self.assertIn("deleted in another window", shown.call_args.args[1])
        self.assertEqual(window.store.schedules(), [])
        self.assertEqual(self.listed_campaigns(), [])

    def test_closing_asks_only_when_typing_would_be_lost(self):
        window = self.open_window()
        self.add_identity("Shop page")
        window.tabs.select(app.CAMPAIGNS_TAB)
        window.new()  # the only identity is chosen already: nothing typed yet
        self.assertEqual(window.identity_choice.get(), "Shop page")
        window.message_text.insert("1.0", "Typed")
        with mock.patch.object(app.messagebox, "askyesno", return_value=False) as asked:
            window.close()
        asked.assert_called_once()
        self.assertTrue(self.root.winfo_exists())
        window.message_text.delete("1.0", "end")
        with mock.patch.object(app.messagebox, "askyesno") as asked:
            window.close()
        asked.assert_not_called()
        with self.assertRaises(tk.TclError):
            self.root.winfo_exists()

    def test_start_up_notices(self):
        cases = ("damaged data file", "old campaigns file", "fell due while closed")
        for case in cases:
            with self.subTest(case):
                shutil.rmtree(self.folder, ignore_errors=True)
                os.makedirs(self.folder)
                if case == "damaged data file":
                    with open(os.path.join(self.folder, app.DATABASE_NAME), "wb") as stream:
                        stream.write(b"not a database" * 100)
                    expected = ["damaged", "file is not a database", ".damaged-", self.folder]
                elif case == "old campaigns file":
                    with open(os.path.join(self.folder, app.OLD_FILE_NAME), "w",
                              encoding="utf-8", newline="\r\n") as stream:
                        stream.write('\ufeff{"version": 1, "campaigns": [{"title": "Sale", '
                                     '"message": "m", "targets": ["https://facebook.com/a"]}, '
                                     '{"title": "Broken", "message": "m", "targets": []}]}\n')
                    expected = ["Imported 1 campaign(s) from campaigns.json",
                                "Not imported: \u201cBroken\u201d"]
                else:
                    other = self.other_window()
                    campaign = other.add_campaign("Spring sale", "m", TARGETS, None)
                    other.add_schedule(campaign, "daily", datetime.datetime(2025, 3, 28, 9, 0),
                                       datetime.datetime(2025, 3, 28, 8, 0, tzinfo=UTC))
                    other.close()
                    expected = ["While the program was closed", "\u201cSpring sale\u201d at "
                                "2025-03-28 09:00"]
                window = self.open_window()
                for fragment in expected:
                    self.assertIn(fragment, window.notice.get())
                self.destroy()

    def test_falling_due_while_running_is_announced_once(self):
        window = self.open_window()
        self.type_campaign("Spring sale", "m", TARGETS, identity=None)
        window.save_campaign()
        window.tabs.select(app.SCHEDULE_TAB)
        window.schedule_campaign.current(0)
        retype(window.schedule_date, "2025-03-29")
        window.schedule_time.insert(0, "14:00")
        window.add_schedule()
        window._tick()
        self.assertNotIn("Due now", window.activity.get())
        self.now += datetime.timedelta(hours=1, minutes=1)
        window._tick()
        self.assertIn("Due now: \u201cSpring sale\u201d at 2025-03-29 14:00", window.activity.get())
        window.activity.set("")
        window._tick()
        self.assertEqual(window.activity.get(), "")
        self.assertEqual(window.schedule_tree.item(window.schedule_tree.get_children()[0],
                                                   "values")[3], "due now")
        window.schedule_tree.selection_set(window.schedule_tree.get_children()[0])
        window.skip_due()  # a one-off schedule: done, and nothing was posted
        self.assertEqual(window.schedule_tree.item(window.schedule_tree.get_children()[0],
                                                   "values")[2:], ("", "done"))
        self.assertEqual(window.store.history(), [])

    def test_a_due_schedule_starts_its_run_and_moves_on(self):
        window = self.open_window()
        self.add_identity("Shop page")
        self.type_campaign("Spring sale", "Saved text", TARGETS)
        window.save_campaign()
        other = self.other_window()
        other.add_schedule(other.campaigns()[0]["id"], "daily",
                           datetime.datetime(2025, 3, 29, 9, 0),
                           datetime.datetime(2025, 3, 29, 8, 0, tzinfo=UTC))
        window.new()  # the campaign form plays no part in a scheduled run
        window.tabs.select(app.SCHEDULE_TAB)
        window._tick()
        window.schedule_tree.selection_set(window.schedule_tree.get_children()[0])
        browser = fake_playwright.Browser()
        with fake_playwright.install(browser):
            window.root.event_generate("<Control-e>")
            self.assertEqual(self.root.clipboard_get(), "Saved text")
            self.pump_until(lambda: len(browser.loaded) == 2)
            window.panel.finish()
        self.assertEqual([row["campaign_title"] for row in window.store.history()],
                         ["Spring sale"] * 2)
        # Today's time is dealt with; the schedule waits for tomorrow, in summer time.
        self.assertEqual(window.schedule_tree.item(window.schedule_tree.get_children()[0],
                                                   "values")[2:], ("2025-03-30 09:00", ""))

    def test_a_lone_surrogate_is_refused_and_stored_damage_never_stops_a_start(self):
        # Defect 6: such a title passed, then crashed every start.
        window = self.open_window()
        self.type_campaign("Sale \udce4", "m", TARGETS, identity=None)
        with mock.patch.object(app.messagebox, "showerror") as shown:
            window.save_campaign()
        shown.assert_called_once()
        self.assertEqual(window.store.campaigns(), [])
        window.title_entry.delete(0, "end")
        window.title_entry.insert(0, "Sale")
        window.save_campaign()
        self.destroy()
        with sqlite3.connect(os.path.join(self.folder, app.DATABASE_NAME)) as raw:
            raw.execute("UPDATE campaigns SET title = CAST(X'53ff' AS TEXT)")
        raw.close()
        window = self.open_window()
        self.assertEqual(self.listed_campaigns(), ["S\ufffd"])

    def test_a_failed_start_is_shown_and_logged(self):
        with mock.patch.object(app, "data_folder", return_value=self.folder), \
                mock.patch.object(app, "PosterWindow", side_effect=RuntimeError("disk on fire")), \
                mock.patch.object(app.messagebox, "showerror") as shown:
            app.main()
        text = shown.call_args.args[1]
        self.assertIn("could not start: RuntimeError: disk on fire", text)
        log = os.path.join(self.folder, app.LOG_FILE_NAME)
        self.assertIn(log, text)
        with open(log, encoding="utf-8") as stream:
            self.assertIn("disk on fire", stream.read())


class LayoutTest(WindowTestCase):
    def test_long_errors_wrap_and_never_widen_the_window(self):
        # Defect 4: one error made the window 10,148 px wide.
        window = self.open_window()
        width = self.root.winfo_width()
        long_text = "\n".join(["Could not open " + "x" * 3000] + ["line"] * 5)
        window.notice.set(long_text)
        window.activity.set(long_text)
        for _ in range(3):
            self.root.update()
        self.assertEqual(self.root.winfo_width(), width)
        self.assertLessEqual(width, self.root.winfo_screenwidth())
        shown = [label for label in widgets(self.root) if isinstance(label, ttk.Label)
                 and str(label["textvariable"]) in (str(window.notice), str(window.activity))]
        self.assertEqual(len(shown), 2)
        for label in shown:  # wrapped into lines, not cut off at the edge
            self.assertLessEqual(label.winfo_reqwidth(), width)
            self.assertGreater(label.winfo_reqheight(), 10 * label.winfo_reqwidth() // width)

    def test_everything_is_usable_at_the_minimum_size(self):
        # Defect 5: the button row was squeezed to 3 px. A screenshot of each tab
        # goes to the test's output folder for a person to look at.
        window = self.open_window()
        self.add_identity("Shop page")
        self.type_campaign("Spring sale", "Everything 20 % off \u2014 this week only!\n" * 8,
                           TARGETS * 4)
        campaign = window.save_campaign()
        other = self.other_window()
        other.add_schedule(campaign["id"], "weekly", datetime.datetime(2025, 3, 30, 9, 0),
                           datetime.datetime(2025, 3, 30, 7, 0, tzinfo=UTC))
        run_id = other.start_run(campaign, "Shop page", self.now)
        other.set_outcome(run_id, 0, "posted")
        other.set_outcome(run_id, 1, "failed", "net::ERR_NAME_NOT_RESOLVED")
        window._tick()
        window.notice.set("A notice that takes two lines: " + "words " * 30)
        self.root.geometry("%dx%d" % tuple(window.min_size))
        for index, name in enumerate(("campaigns", "identities", "schedule", "reports")):
            with self.subTest(name):
                window.tabs.select(index)
                self.assert_usable(self.root, window.min_size)
                self.screenshot(f"controller-{name}.png")

    def test_the_posting_panel_at_its_minimum_size(self):
        window = self.open_window()
        self.add_identity("Shop page")
        self.type_campaign("Spring sale", "Text", TARGETS * 5)
        with fake_playwright.install(fake_playwright.Browser(failing={
                TARGETS[1]: "net::ERR_NAME_NOT_RESOLVED at " + TARGETS[1]})):
            window.start_posting_run()
            panel = window.panel
            self.pump_until(lambda: "Waiting" not in self.statuses(panel))
            size = [round(length * window.scale) for length in app.PANEL_MIN_SIZE]
            panel.top.geometry("%dx%d" % tuple(size))
            self.assert_usable(panel.top, size)
            self.screenshot("controller-posting-run.png")
            panel.finish()

    def assert_usable(self, top, size):
        """At this size every button shows whole, inside the window."""
        for _ in range(3):
            self.root.update()
        self.assertEqual([top.winfo_width(), top.winfo_height()], size)
        right, bottom = top.winfo_rootx() + size[0], top.winfo_rooty() + size[1]
        buttons = [widget for widget in widgets(top)
                   if isinstance(widget, ttk.Button) and widget.winfo_ismapped()]
        self.assertGreaterEqual(len(buttons), 3)
        for button in buttons:
            with self.subTest(button=button["text"]):
                self.assertGreaterEqual(button.winfo_width(), button.winfo_reqwidth())
                self.assertGreaterEqual(button.winfo_height(), button.winfo_reqheight())
                self.assertLessEqual(button.winfo_rootx() + button.winfo_width(), right)
                self.assertLessEqual(button.winfo_rooty() + button.winfo_height(), bottom)

    def screenshot(self, name):
        """Keep what the screen shows in the test's output folder, for a person."""
        output = os.environ.get("CONTROLLER_TEST_OUTPUT") or tempfile.gettempdir()
        xwd = subprocess.run(["xwd", "-root", "-silent"], check=True, capture_output=True).stdout
        xwd_to_png(xwd, os.path.join(output, name))
        with open(os.path.join(output, name), "rb") as stream:
            self.assertEqual(stream.read(8), b"\x89PNG\r\n\x1a\n")

    def test_scrollbars_shortcuts_and_the_data_folder(self):
        # Defect 8: no scrollbars, no shortcuts, and no word on where the data is.
        window = self.open_window()
        for name in ("campaign_list", "message_text", "targets_text", "identity_list",
                     "schedule_tree", "report_tree"):
            with self.subTest(scrolls=name):
                self.assertTrue(str(getattr(window, name)["yscrollcommand"]))
        self.assertIn(self.folder, window.folder_label["text"])
        with mock.patch.object(app, "open_folder") as opened:
            [button for button in widgets(self.root) if isinstance(button, ttk.Button)
             and button["text"] == "Open data folder"][0].invoke()
        opened.assert_called_once_with(self.folder)

        self.type_campaign("Spring sale", "Text", TARGETS, identity=None)
        window.title_entry.event_generate("<Control-s>")
        self.assertEqual(self.listed_campaigns(), ["Spring sale"])
        window.title_entry.event_generate("<Control-n>")
        self.assertEqual(window.title_entry.get(), "")
        self.assertIsNone(window.current)

        window.message_text.focus_force()
        window.message_text.event_generate("<Tab>")
        self.root.update()
        self.assertNotEqual(self.root.focus_get(), window.message_text)
        self.assertNotIn("\t", window.message_text.get("1.0", "end"))

        window.campaign_list.selection_set(0)
        window._on_campaign_chosen()
        window.campaign_list.focus_force()
        self.root.update()
        for answer, expected in ((False, ["Spring sale"]), (True, [])):
            with mock.patch.object(app.messagebox, "askyesno", return_value=answer) as asked:
                window.campaign_list.event_generate("<Delete>")
            asked.assert_called_once()
            self.assertEqual(self.listed_campaigns(), expected)


if __name__ == "__main__":
    unittest.main()
