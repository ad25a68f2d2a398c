"""The controller's long work at scale, for bench/controller_bench.py: each job
(backup, restore, export, imports, merge) started as the user starts it, with
the longest wait of the window's event loop meanwhile and the time it took."""

import csv
import json
import os
import resource
import shutil
import time
import _tkinter

from poster.paths import OLD_FILE_NAME
from poster.store.backups import list_backups
from poster.store.store import Store

MESSAGE = "Spring offer: everything 20 % off this week, in every shop. Come and see us! "


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def longest_event(root):
    """Do what the window's event loop has waiting, an event at a time as its
    loop does (a key, a timer, a redraw); how long the longest one took, which
    is the longest a key of the user's would have waited meanwhile."""
    longest = 0.0
    while True:
        began = time.perf_counter()
        if not root.tk.dooneevent(_tkinter.DONT_WAIT):
            return longest
        longest = max(longest, time.perf_counter() - began)


def follow(root, running, timeout=3600):
    """Run the window's event loop while running(); (seconds, the longest wait)."""
    began = time.perf_counter()
    longest = 0.0
    while running():
        longest = max(longest, longest_event(root))
        if time.perf_counter() - began > timeout:
            raise RuntimeError("the job never ended")
        time.sleep(0.005)
    return time.perf_counter() - began, longest


def write_campaign_file(path, rows, first=0):
    """A CSV of rows new campaigns, about 150 bytes each."""
    with open(path, "w", encoding="utf-8", newline="") as stream:
        writer = csv.writer(stream)
        writer.writerow(("title", "message", "targets", "identity"))
        writer.writerows((f"Imported {number}", f"{MESSAGE}{number}",
                          f"https://www.facebook.com/groups/{number}/", "")
                         for number in range(first, first + rows))


def write_old_file(path, megabytes):
    """A campaigns.json of the earlier version, of about that size."""
    with open(path, "w", encoding="utf-8") as stream:
        stream.write('{"version": 1, "campaigns": [')
        number = 0
        while stream.tell() < megabytes * 1_000_000:
            stream.write(("," if number else "") + json.dumps({
                "title": f"Old {number}", "message": MESSAGE * 2,
                "targets": [f"https://www.facebook.com/groups/{number}/",
                            f"http://facebook.com/old{number}"]}))
            number += 1
        stream.write("]}")
    return number


class Dialogs:
    """Answers yes at once and names the files the bench chose."""

    def __init__(self):
        self.open_path = self.save_path = self.backup = None
        self.review_rows = 0

    def __getattr__(self, name):
        return lambda *arguments: True if name in ("ask", "ask_or_cancel") else None

    def open_file(self, _title):
        return self.open_path

    def save_file(self, _title, _name):
        return self.save_path

    def choose_backup(self, _backups):
        return self.backup

    def choose_copy_action(self, _text, _can_merge):
        return "merge"

    def review_import(self, rows, _kind="campaigns"):
        self.review_rows = len(rows)
        return True


def said(window, work):
    """The status line, its file names without the temporary folder."""
    return window.activity.get().replace(work + os.sep, "").rstrip(".")


def measure_jobs(root, window, work, campaign_count):
    """Lines of the results, in the user's words."""
    dialogs = window.dialogs = window.context.dialogs = Dialogs()
    for sheets in (window.sheets, window.copy_offers):
        sheets.dialogs = dialogs
    jobs, lines = window.jobs, []

    def job(start):
        """The job's time and the window's longest wait, what the window's tick
        had to catch up on (a Reports list of many pages, say) done before."""
        window._tick()
        start()
        return follow(root, jobs.busy)

    dialogs.save_path = os.path.join(work, "campaigns-out.csv")
    took, waited = job(window.sheets.export)
    lines.append(f"Export of all {campaign_count:,} campaigns to CSV: {took:.1f} s, the window "
                 f"waited {waited * 1000:.0f} ms at most ({said(window, work)})")
    for rows in (100_000, 200_000):
        dialogs.open_path = os.path.join(work, f"import-{rows}.csv")
        write_campaign_file(dialogs.open_path, rows, first=rows * 10)
        took, waited = job(window.sheets.import_file)
        size = os.path.getsize(dialogs.open_path) / 1e6
        lines.append(f"Import of {rows:,} campaigns from CSV ({size:.0f} MB), "
                     f"read, reviewed and saved: {took:.1f} s, the window waited "
                     f"{waited * 1000:.0f} ms at most; {said(window, work)}; "
                     f"peak memory so far {peak_mb():.0f} MB")
    lines.append(review_dialog(root, work, window))
    old = os.path.join(window.folder, OLD_FILE_NAME)
    count = write_old_file(old, 60)
    took, waited = job(lambda: window._import_old_campaigns(again=True))
    lines.append(f"Import of campaigns.json again ({os.path.getsize(old) / 1e6:.0f} MB, "
                 f"{count:,} campaigns): {took:.1f} s, the window waited {waited * 1000:.0f} ms "
                 f"at most; peak memory so far {peak_mb():.0f} MB")
    os.remove(old)
    window.store.back_up(window.planner.clock())  # a backup to go back to
    dialogs.backup = list_backups(window.folder)[0]
    took, waited = job(window.restore_backup)
    lines.append(f"Restore of the newest backup ({os.path.getsize(dialogs.backup.path) / 1e6:.0f}"
                 f" MB): {took:.1f} s, the window waited {waited * 1000:.0f} ms at most")
    took, waited = job(lambda: window._back_up(Store.back_up))
    lines.append(f"A backup: {took:.1f} s, the window waited {waited * 1000:.0f} ms at most")
    memory = peak_mb()
    lines.append(merge(root, window, work, jobs))
    return lines, memory


def review_dialog(root, work, window):
    """The review of the last file, shown as the user sees it: how long until it is drawn."""
    from poster.sheets import review_campaign_sheet
    from poster.window.dialogs import ImportReview
    store = Store(window.store.path, second=True)
    path = os.path.join(work, "import-200000.csv")
    rows = review_campaign_sheet(path, store)
    began = time.perf_counter()
    review = ImportReview(root, rows)
    root.update()
    shown = time.perf_counter() - began
    review.top.destroy()
    rows.close()
    store.close()
    return (f"The review of 200,000 rows (all refused now, saved already) shown in "
            f"{shown * 1000:.0f} ms")


def merge(root, window, work, jobs):
    """A copy from another computer holding a hundred campaigns more, merged from the menu."""
    copy = os.path.join(window.folder, "poster-LAPTOP.sqlite3")
    shutil.copyfile(window.store.path, copy)
    laptop = Store(copy, second=True)
    laptop.add_campaigns([{"title": f"Laptop {number}", "message": "m",
                           "targets": ["https://www.facebook.com/groups/1/"],
                           "identity_id": None} for number in range(100)])
    laptop.close()
    size = os.path.getsize(copy)
    before = peak_mb()
    window._tick()
    window.offer_copies()  # read, then merged, each on a thread
    took, waited = follow(root, jobs.busy)
    return (f"Merge of a copy from another computer ({size / 1e6:.0f} MB, 100 campaigns "
            f"more), read and merged: {took:.1f} s, the window waiting {waited * 1000:.0f} ms "
            f"at most meanwhile; peak memory {before:.0f} MB before it, {peak_mb():.0f} MB after")
