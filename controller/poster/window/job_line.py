"""Long work in the window (see rules/jobs.py): its count on the status line,
Cancel beside it, and, while the work writes the data, a small window that
holds the keyboard and the mouse, so that nothing else reads or writes the
data meanwhile. The window keeps drawing and answering throughout."""

import tkinter as tk
from tkinter import ttk

from poster.store.errors import SAVING_ELSEWHERE
from poster.window.widgets import button_row, wrapping_label

POLL_MS = 100  # how often the window looks at the work's count
WAITING = f"{SAVING_ELSEWHERE}; this goes on once it is saved."


def how_far(job):
    """The count of work whose total is known, in per cent; else none."""
    return f"{job.done * 100 // job.total}%" if job.total else ""


class HoldWindow:
    """While work writes the data: what it does and how far it got, and
    Cancel. It holds the keyboard and the mouse until the work ends."""

    def __init__(self, root, text, cancel):
        self.top = tk.Toplevel(root)
        self.top.title(text)
        self.top.transient(root)
        self.top.protocol("WM_DELETE_WINDOW", cancel)
        body = ttk.Frame(self.top, padding=12)
        body.pack(fill="both", expand=True)
        self.label = wrapping_label(body, text=text)
        self.label.pack(fill="x")
        button_row(body, (("Cancel", cancel),)).pack(fill="x")
        self.top.bind("<Escape>", lambda _event: cancel())
        self.top.update_idletasks()
        self.top.geometry(f"+{root.winfo_rootx() + 60}+{root.winfo_rooty() + 60}")
        self.top.grab_set()
        self.top.focus_set()

    def say(self, text):
        self.label.configure(text=text)

    def close(self):
        self.top.grab_release()
        self.top.destroy()


class JobLine:
    """Runs one job at a time for the window: status is the status line's
    variable, and the Cancel button goes into parent at (row, column)."""

    def __init__(self, root, status, parent, row, column):
        self.root, self.status, self.said = root, status, None
        self.job = self.hold = self.finished = self.describe = None
        self.cancel_button = ttk.Button(parent, text="Cancel", command=self.cancel)
        self.cancel_button.grid(row=row, column=column, sticky="e")
        self.cancel_button.grid_remove()

    def busy(self):
        return self.job is not None

    def holding(self):
        """Whether the running work writes the data: the window reads nothing meanwhile."""
        return self.hold is not None

    def run(self, job, finished, describe=how_far, holding=False):
        """Start job; finished(job) is called from the event loop once it has
        ended; describe(job) says how far it got."""
        self.job, self.finished, self.describe = job, finished, describe
        self.cancel_button.grid()
        if holding:
            self.hold = HoldWindow(self.root, f"{job.what}\u2026", self.cancel)
        job.start()
        self.status.set("")  # what the line said before the job is over: its count takes it
        self._follow()

    def _text(self):
        done = WAITING if self.job.waiting else self.describe(self.job)
        return f"{self.job.what}\u2026 {done}".rstrip() + (
            " (cancelling)" if self.job.cancelling() else "")

    def _follow(self):
        job = self.job
        if job.is_alive():
            if self.status.get() in (self.said, ""):  # else something else said since
                self.said = self._text()
                self.status.set(self.said)
            if self.hold:
                self.hold.say(self._text())
            self.root.after(POLL_MS, self._follow)
            return
        self.job = None
        self.cancel_button.grid_remove()
        if self.hold:
            self.hold.close()
            self.hold = None
        if self.status.get() == self.said:
            self.status.set("")
        self.said = None
        self.finished(job)

    def cancel(self):
        if self.job is not None:
            self.job.cancel()

    def stop(self):
        """At closing: cancel the work and wait until its thread lets go of the data."""
        if self.job is not None:
            self.job.cancel()
            self.job.join()
