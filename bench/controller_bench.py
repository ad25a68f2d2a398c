"""The controller window at scale: `seed <folder> <rows> <campaigns>` fills a
Documents folder through the program's storage layer; `measure <folder> <rows>
<campaigns>` starts the real window on it, drives each action and prints one
table row per action. Run through bench/controller."""

import datetime
import os
import statistics
import sys
import threading
import time

START = time.perf_counter()
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "controller"))  # the package from the source
sys.path.insert(0, os.path.join(HERE, "..", "tests", "controller"))  # the stand-in Playwright

from poster.paths import APP_NAME  # noqa: E402
from poster.store.errors import StoreError  # noqa: E402
from poster.store.store import Store  # noqa: E402
from poster.window.main_window import BACKUP_DELAY_MS, PosterWindow  # noqa: E402
from controller_jobs import follow, measure_jobs  # noqa: E402

UTC = datetime.timezone.utc
TARGETS_PER_RUN = 10
REPEATS = 40
# With 200,000 report rows: 800 identities, 4,000 schedules; fewer rows, fewer of
# each; more rows are a longer history of as many. Campaigns are a size of their own.
IDENTITIES_PER_ROW, SCHEDULES_PER_ROW = 0.004, 0.02
FULL_SIZE = 200000
SAVE_EVERY_SECONDS = 0.05  # how often another window saves a mark during the export


def data_folder(work):
    return os.path.join(work, "Documents", APP_NAME)


def campaign_fields(number, identity_id):
    return {"title": f"Campaign {number}", "message": f"Message {number} " * 20,
            "targets": [f"https://www.facebook.com/groups/{number}{target}/"
                        for target in range(TARGETS_PER_RUN)],
            "identity_id": identity_id}


def seed(work, rows, campaign_count):
    store, _, _ = Store.open(data_folder(work))
    store.db.execute("PRAGMA synchronous = OFF")  # seeding only; the window runs as shipped
    scale = min(rows, FULL_SIZE)
    identities = [store.add_identity(f"Identity {number}")
                  for number in range(max(1, int(scale * IDENTITIES_PER_ROW)))]
    store.add_campaigns([campaign_fields(number, identities[number % len(identities)])
                         for number in range(max(1, campaign_count))])
    campaigns = [row["id"] for row in store.db.execute("SELECT id FROM campaigns ORDER BY id")]
    first = datetime.datetime(2020, 1, 1, tzinfo=UTC)
    for number in range(int(scale * SCHEDULES_PER_ROW)):
        store.add_schedule(campaigns[number % len(campaigns)], "daily",
                           datetime.datetime(2030, 1, 1, 9, 0), first + datetime.timedelta(days=3650))
    runs = rows // TARGETS_PER_RUN
    step = datetime.timedelta(days=5 * 365) / runs
    for number in range(runs):
        campaign = store.campaign(campaigns[number % len(campaigns)])
        run_id = store.start_run(campaign, f"Identity {number % len(identities)}",
                                 first + step * number)
        store.end_run(run_id, [(position, ("posted", "skipped", "failed")[position % 3], "")
                               for position in range(TARGETS_PER_RUN)])
    store.close()


class Answers:
    """The dialogs, answered yes at once: the benchmark measures the program."""

    def __getattr__(self, name):
        return lambda *arguments: True if name in ("ask", "ask_or_cancel") else None


class SavesElsewhere(threading.Thread):
    """Another window, on a connection of its own, saving a mark again and
    again while the export runs; `waits` holds how long each save took."""

    def __init__(self, folder):
        super().__init__(daemon=True)
        self.folder, self.waits, self.error = folder, [], None
        self.ready, self.stop = threading.Event(), threading.Event()

    def run(self):
        store, _, _ = Store.open(self.folder)
        try:
            run_id = store.history(runs=1)[0]["run_id"]
            self.ready.set()
            while not self.stop.is_set():
                began = time.perf_counter()
                store.set_outcome(run_id, 0, ("posted", "skipped")[len(self.waits) % 2])
                self.waits.append(time.perf_counter() - began)
                self.stop.wait(SAVE_EVERY_SECONDS)
        except StoreError as error:  # the save gave up: the figure says so
            self.error = error
        finally:
            self.ready.set()
            store.close()


def timed(root, action, repeats=REPEATS):
    """Seconds each run of action took, drawing included."""
    times = []
    for number in range(repeats):
        began = time.perf_counter()
        action(number)
        root.update()
        times.append(time.perf_counter() - began)
    return times


def export_all(root, reports):
    """Export the whole history from the Reports tab; (seconds it took, the
    longest the window's event loop waited meanwhile)."""
    reports.export()
    return follow(root, lambda: reports.export_job is not None)


def settle(root, seconds):
    """Let the window run for a while; return the longest its event loop waited."""
    end = time.perf_counter() + seconds
    return follow(root, lambda: time.perf_counter() < end)[1]


def campaign_actions(root, window, other, results):
    """Add, save, rename, delete, search: each through the campaign form and list."""
    tab = window.campaigns_tab
    window.tabs.select(tab)
    form = tab.form.fields

    def add(number):
        tab.new()
        form["title"][0].set(f"Added {number}")
        form["message"][0].set("Text")
        form["targets"][0].set((["https://www.facebook.com/groups/1/"], {}))
        tab.save()

    results["Add a campaign"] = timed(root, add)
    added = [tab.current["id"]]

    def save(number):
        form["message"][0].set(f"Edited {number}")
        tab.save()

    results["Save a campaign"] = timed(root, save)

    def rename(number):
        form["title"][0].set(f"Renamed {number}")
        tab.save()

    results["Rename a campaign"] = timed(root, rename)
    added = [campaign_id for campaign_id, title in other.order.page("added", 0, REPEATS)]

    def delete(number):
        tab.current = window.store.campaign(added[number])  # chosen: not timed
        tab.form.show(tab.current)
        began = time.perf_counter()
        tab.delete()
        return began

    results["Delete a campaign"] = timed_from(root, delete, len(added))
    words = ["Campaign 1234", "campaign 99999", "message", "zzz", "Campaign 5", "renamed"]
    typed = [word[:length] for word in words for length in range(1, len(word) + 1)]
    typed += [word[:length] for word in words[::-1] for length in range(len(word) - 1, -1, -1)]
    results["A keystroke in the campaign search"] = timed(
        root, lambda number: tab.search.set(typed[number]), len(typed))


def timed_from(root, action, repeats):
    """As timed, from the moment action returns (its preparation is not timed)."""
    times = []
    for number in range(repeats):
        began = action(number)
        root.update()
        times.append(time.perf_counter() - began)
    return times


def measure(work, rows, campaign_count):
    import tkinter as tk
    import fake_playwright
    folder = data_folder(work)
    root = tk.Tk()
    first_screen = []  # when the window showed its first screen of data
    show = PosterWindow._show_first_screen

    def shown_then(window):
        show(window)
        first_screen.append(time.perf_counter())

    PosterWindow._show_first_screen = shown_then
    window = PosterWindow(root, folder, environ={"LOCALAPPDATA": os.path.join(work, "Local")},
                          dialogs=Answers())
    shown = first_screen[0] - START
    # The rest of start-up, the whole file's check and the day's backup on threads,
    # is not an action; how long the window waits meanwhile is measured.
    _, start_wait = follow(root, lambda: not window.started)
    backup_wait = settle(root, BACKUP_DELAY_MS / 1000 + 0.5)
    _, job_wait = follow(root, window.jobs.busy)
    backup_wait = max(backup_wait, job_wait)
    other, _, _ = Store.open(folder)
    campaigns, reports = window.campaigns_tab, window.reports_tab
    results = {}
    campaign_actions(root, window, other, results)
    tabs = window.tab_list
    # Tk lays a tab out and draws it for the first time when it is first shown.
    results["Switch tab, each tab's first showing"] = timed(
        root, lambda number: window.tabs.select(tabs[(number + 1) % len(tabs)]), len(tabs))
    results["Switch tab"] = timed(root, lambda number: window.tabs.select(tabs[number % len(tabs)]))
    window.tabs.select(reports)
    choice = reports.campaign
    keys = [key for key, _ in choice.source.rows(0, campaign_count)[::997]][:REPEATS]

    def open_choice(number):
        choice.open()

    def filter_reports(number):
        popup = choice.popup
        popup.search.set(choice.source.label(keys[number % len(keys)]) if number % 2 else "")
        began = time.perf_counter()
        popup._take()
        return began

    results["Open the Reports campaign drop-down"] = timed(root, lambda number: (
        choice.open(), choice.popup._close(None, False) if number < REPEATS - 1 else None))
    results["Change the Reports filter (drop-down and list)"] = timed_from(
        root, lambda number: (choice.open(), filter_reports(number))[1], REPEATS)
    choice.set(None)
    reports.show()
    results["Show more (next page)"] = timed(root, lambda number: reports.show_more())
    # A refresh keeps every page shown, reading them again a page a turn: the
    # longest the window waits while they are read, and how long until all are.
    waits, rereads = [], []
    for _ in range(REPEATS):
        began = time.perf_counter()
        reports.refresh()
        root.update()
        first = time.perf_counter() - began
        took, longest = follow(root, lambda: reports.reread_job is not None)
        waits.append(max(first, longest))
        rereads.append(first + took)
    results[f"Refresh of the Reports list, {REPEATS + 1} pages shown: the longest "
            f"wait while they are read again (all read in {statistics.median(rereads):.2f} s)"
            ] = waits

    def change_elsewhere(number):
        row = other.campaign(other.order.page("", 0, 1)[0][0]) if number == 0 \
            else change_elsewhere.row
        other.update_campaign(row["id"], row["version"], row["title"], f"Elsewhere {number}",
                              row["targets"], row["identity_id"])
        change_elsewhere.row = other.campaign(row["id"])
        window._tick()

    window.tabs.select(campaigns)
    results["Refresh after another window's change"] = timed(root, change_elsewhere)

    def added_elsewhere(number):
        other.add_campaign(f"Elsewhere {number}", "Text", ["https://www.facebook.com/groups/1/"],
                           None)
        window._tick()

    results["Refresh after another window adds a campaign"] = timed(root, added_elsewhere)
    with fake_playwright.install(fake_playwright.Browser()):
        window.start_run(other.order.page("", 0, 1)[0][0], None)
        panel = window.panel
        while "opened" not in panel.outcomes:  # Edge has the targets open
            root.update()
            time.sleep(0.01)
        results["One Posted click in a run"] = timed(
            root, lambda number: panel.mark("posted" if number % 2 else "skipped"))
        panel.finish()
    export = os.path.join(work, "history.csv")
    window.dialogs = reports.dialogs = type("Save", (Answers,), {
        "save_file": lambda self, *arguments: export})()
    reports.campaign.set(None)
    for entry in reports.dates:
        entry.delete(0, "end")
    exported, stall = export_all(root, reports)
    saves = SavesElsewhere(folder)
    saves.start()
    saves.ready.wait()
    export_all(root, reports)  # again, with another window saving meanwhile
    saves.stop.set()
    saves.join()
    saved = (f"a save in another window, one every {SAVE_EVERY_SECONDS * 1000:.0f} ms, "
             f"waited at most {max(saves.waits) * 1000:.0f} ms (median "
             f"{statistics.median(saves.waits) * 1000:.0f} ms, {len(saves.waits):,} saves)"
             if saves.waits and not saves.error else
             f"a save in another window failed after {len(saves.waits):,}: {saves.error}")
    job_lines, peak = measure_jobs(root, window, work, campaign_count)
    window.shut_down()
    print(f"\n### {rows:,} report rows, {campaign_count:,} campaigns\n")
    print(f"Window shown with its first screen of data {shown:.2f} s after start; the rest of "
          f"start-up kept it waiting {start_wait * 1000:.0f} ms at most, the day's backup "
          f"{backup_wait * 1000:.0f} ms; peak memory {peak:.0f} MB, the imports below included; "
          f"CSV export of all {rows:,} rows {exported:.1f} s, the window never waited more "
          f"than {stall * 1000:.0f} ms meanwhile; during another export, {saved}.\n")
    for line in job_lines:
        print(f"- {line}.")
    print("\n| Action | Median | 95th percentile |\n|---|---|---|")
    for action, times in results.items():
        p95 = statistics.quantiles(times, n=20)[-1]
        print(f"| {action} | {statistics.median(times) * 1000:.0f} ms | {p95 * 1000:.0f} ms |")


if __name__ == "__main__":
    command, work, rows, campaign_count = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:5])
    {"seed": seed, "measure": measure}[command](work, rows, campaign_count)
