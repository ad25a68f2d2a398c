"""The posting run's own window: its targets, what opens in Edge, the user's marks."""

import os
import queue
import tkinter as tk
from tkinter import ttk

from poster.error_log import log_error
from poster.store.errors import StoreError
from poster.rules.planner import DONE_OUTCOMES
from poster.posting.session import BATCH_SIZE, PostingSession
from poster.posting.shell_files import copy_files, show_files
from poster.reports import OUTCOME_LABELS
from poster.window.widgets import button_row, quoted, tree_view, wrapping_label
from poster.window.screen import PANEL_MIN_SIZE


POLL_MS = 500
# A mark waits no longer than this for another window's or program's use of the
# data file, so that the window never stops; one not saved is tried again at
# each poll.
MARK_WAIT_SECONDS = 0.2
NOT_SAVED = ("Not saved yet, so not shown: {error} The program tries again by itself; "
             "you can also mark again.")
NOT_SAVED_DETAIL = "{outcome}: not saved yet"
NOT_FINISHED = "The run could not be finished: {error} Press Finish run again."
UNMARKED = ("waiting", "opened")  # saved as Not marked when the run is finished


def message_preview(message, lines=3, width=120):
    """The first lines of a message, short enough to draw at once however long
    the message is."""
    head = [line[:width] for line in message[:lines * width].splitlines()[:lines]]
    shown = "\n".join(head)
    if shown == message:
        return shown
    return f"{shown}\u2026\n({len(message):,} characters in all)"


NO_MEDIA = ("None of this campaign's pictures and videos is in the program's media folder; "
            "add them to the campaign again.")


def media_text(media, missing):
    """What the panel says of the run's pictures and videos."""
    if not media:
        return ""
    text = f"{len(media)} picture(s) and video(s), for each target's photo button."
    if missing:
        text += (f" Missing from the program's media folder, so not given: {', '.join(missing)}"
                 "; remove them from the campaign and add the files again.")
    return text


class PostingPanel:
    """The posting run: lists the targets, has them opened in Edge a batch at a
    time, and records what the user marks."""

    def __init__(self, root, context, run, scale, on_change):
        self.context, self.store, self.run = context, context.store, run
        self.on_change = on_change
        self.targets, self.outcomes = run.campaign["targets"], list(run.outcomes)
        self.message, self.open, self.events = run.campaign["message"], True, queue.Queue()
        self.session, self.sent = None, set()  # positions handed to the session
        self.pending = {}  # {position: (outcome, detail)} marks not saved yet, in order
        self.said_not_saved = False
        self.log_folder = os.path.dirname(self.store.path)
        media = run.campaign.get("media", [])
        paths = [(item, self.store.media_path(item)) for item in media]
        self.media = [path for _, path in paths if os.path.exists(path)]
        missing = [item.name for item, path in paths if not os.path.exists(path)]
        self.top = tk.Toplevel(root)
        self.top.title(f"Posting run: {run.campaign['title']}")
        self.top.minsize(*(round(length * scale) for length in PANEL_MIN_SIZE))
        self.top.protocol("WM_DELETE_WINDOW", self.finish)
        body = ttk.Frame(self.top, padding=8)
        body.pack(fill="both", expand=True)
        wrapping_label(body, text=(
            f"Posting {quoted(run.campaign['title'])} as {run.identity_name}. Edge opens the "
            "targets; the message is on the clipboard. In each tab, paste the message and post "
            "it yourself, then mark the target here.")).pack(side="top", fill="x")
        self.preview = wrapping_label(body, text=message_preview(self.message),
                                      foreground="#505050")
        self.preview.pack(side="top", fill="x")
        self.media_said = tk.StringVar(value=media_text(media, missing))
        wrapping_label(body, textvariable=self.media_said).pack(side="top", fill="x")
        self.now, self.problem = tk.StringVar(), tk.StringVar()
        wrapping_label(body, textvariable=self.now).pack(side="top", fill="x")
        wrapping_label(body, textvariable=self.problem, foreground="#a00000").pack(
            side="top", fill="x")
        button_row(body, (("Continue run", self.continue_run),
                          ("Copy message again", self.copy_message),
                          ("Finish run", self.finish))).pack(side="bottom", fill="x")
        if media:  # for composers that ask for no file
            button_row(body, (("Copy pictures", self.copy_media),
                              ("Show pictures", self.show_media))).pack(side="bottom", fill="x")
        button_row(body, (("Posted", lambda: self.mark("posted")),
                          ("Skipped", lambda: self.mark("skipped")),
                          ("Open again", self.open_again))).pack(side="bottom", fill="x")
        frame, self.tree = tree_view(body, ("Target", "Status", "Detail"), (260, 90, 200))
        frame.pack(fill="both", expand=True, pady=(6, 0))
        self.tree.tag_configure("current", background="#fff2b3")
        for position, url in enumerate(self.targets):
            self.tree.insert("", "end", iid=str(position),
                             values=(url, OUTCOME_LABELS[self.outcomes[position]], ""))
        self.continue_run()
        self.poll_job = self.top.after(POLL_MS, self._poll)

    def _log(self, text):
        log_error(self.log_folder, f"Posting {quoted(self.run.campaign['title'])}: {text}")

    def _show_row(self, position, detail=""):
        self.tree.item(str(position), values=(
            self.targets[position], OUTCOME_LABELS[self.outcomes[position]], detail))

    def _marked(self, position):
        """The target's outcome as the user or Edge last said, saved or not."""
        return self.pending.get(position, (self.outcomes[position],))[0]

    def _record(self, marks):
        """Save marks, (position, outcome, detail), with those not saved before,
        in one transaction, then show them; True when saved. Marks that cannot be
        saved now are shown as not saved, and tried again at the next poll."""
        for position, outcome, detail in marks:
            self.pending.pop(position, None)  # the newest last
            self.pending[position] = (outcome, detail)
        if not self.pending:
            return True
        marks = [(position, outcome, detail)
                 for position, (outcome, detail) in self.pending.items()]
        try:
            self.store.set_outcomes(self.run.run_id, marks, wait=MARK_WAIT_SECONDS)
        except StoreError as error:
            self.problem.set(NOT_SAVED.format(error=error))
            self.said_not_saved = True
            for position, outcome, _ in marks:
                self._show_row(position, NOT_SAVED_DETAIL.format(outcome=OUTCOME_LABELS[outcome]))
            return False
        self.pending.clear()
        if self.said_not_saved:
            self.problem.set("")
            self.said_not_saved = False
        for position, outcome, detail in marks:
            self.outcomes[position] = outcome
            self._show_row(position, detail)
        if any(outcome in DONE_OUTCOMES for _, outcome, _ in marks):
            self.on_change()
        return True

    def _poll(self):
        self._take_events()
        if self.pending:
            self._record([])
        self.poll_job = self.top.after(POLL_MS, self._poll)

    def _take_events(self):
        """Show and save what the session has reported since the last look."""
        marks = []
        while not self.events.empty():  # only this thread takes from the queue
            kind, position, text = self.events.get_nowait()
            if position is None:
                self._session_ended(kind, text)
            elif kind == "media":
                self.media_said.set(f"Target {position + 1}: {text}")
            elif self._marked(position) not in DONE_OUTCOMES:  # the user's mark stands
                marks.append((position, kind, text))
        if marks:
            self._record(marks)
            self._show_current()

    def _forget_session(self):
        """The session has ended: what it was asked to open and did not shows as it was."""
        self.session = None
        for position in self.sent - self.pending.keys():
            self._show_row(position)
        self.sent.clear()

    def _session_ended(self, kind, text):
        self._forget_session()
        self.problem.set(text)
        if kind == "not_started" and self.context.attempt(
                self.store.run_not_started, self.run.run_id, text)[1]:
            for position in range(len(self.targets)):
                self.outcomes[position] = "not_started"
                self._show_row(position)
        self._show_current()
        self.on_change()

    def _current(self):
        """The target to post next: the first open in Edge and not marked."""
        return next((position for position, outcome in enumerate(self.outcomes)
                     if outcome == "opened"), None)

    def _to_open(self):
        return [position for position in range(len(self.targets))
                if self._marked(position) not in DONE_OUTCOMES and position not in self.sent]

    def _show_current(self, marked=""):
        for iid in self.tree.tag_has("current"):
            self.tree.item(iid, tags=())
        current = self._current()
        if current is None:
            parts = [marked, "No target is open in Edge and unmarked."]
        else:
            self.tree.item(str(current), tags=("current",))
            self.tree.see(str(current))
            parts = [marked, f"Now: target {current + 1} of {len(self.targets)}, "
                             f"{self.targets[current]}."]
        left = len(self._to_open())
        if left:
            parts.append(f"{left} target(s) not opened yet: Continue run opens up to "
                         f"{BATCH_SIZE} more.")
        self.now.set(" ".join(part for part in parts if part))

    def _open(self, positions):
        if self.session is not None and not self.session.open(positions):
            # It ended meanwhile; its last reports, its end included, came before the refusal.
            self._take_events()
            self._forget_session()
        if self.session is None:
            self.session = PostingSession(self.run.profile, self.run.identity_name,
                                          self.targets, self.events, self._log, self.media)
            self.session.start()
            self.session.open(positions)
        self.sent.update(positions)
        for position in positions:
            self.tree.item(str(position), values=(self.targets[position], "Opening\u2026", ""))
        self.problem.set("")
        self.said_not_saved = False
        self._show_current()

    def continue_run(self):
        """Open the next batch of targets not marked Posted or Skipped."""
        self._take_events()  # Edge may have been closed a moment ago
        positions = self._to_open()[:BATCH_SIZE]
        if positions:
            self._open(positions)
        else:
            self.problem.set("Every target is marked or open in Edge already.")

    def open_again(self):
        self._take_events()
        chosen = [int(iid) for iid in self.tree.selection()]
        done = [position for position in chosen if self._marked(position) in DONE_OUTCOMES]
        if not chosen or done:
            self.problem.set(
                "Choose in the list the target to open again." if not chosen else
                f"{self.targets[done[0]]} is marked {OUTCOME_LABELS[self._marked(done[0])]}, "
                "so it is not opened again in this run.")
            return
        self._open(chosen)

    def mark(self, outcome):
        chosen = [int(iid) for iid in self.tree.selection()]
        said = ""
        if not chosen and self._current() is not None:
            chosen = [self._current()]
            said = f"Marked {self.targets[chosen[0]]} as {OUTCOME_LABELS[outcome]}."
        if not chosen:
            self.problem.set("Choose in the list the target to mark.")
            return
        saved = self._record([(position, outcome, "") for position in chosen])
        self._show_current(said if saved else "")

    def copy_message(self):
        self.top.clipboard_clear()
        self.top.clipboard_append(self.message)

    def copy_media(self):
        """The pictures on the clipboard, to paste into a composer that has
        no file dialog."""
        if not self.media:
            self.problem.set(NO_MEDIA)
            return
        try:
            copy_files(self.media, self.top.winfo_id())
        except ValueError as error:
            self.problem.set(str(error))
            return
        self.problem.set("")
        self.media_said.set(f"{len(self.media)} picture(s) and video(s) are on the clipboard: "
                            "paste them into the post with Ctrl+V. Copy message again puts "
                            "the message back.")

    def show_media(self):
        if not self.media:
            self.problem.set(NO_MEDIA)
            return
        self.context.attempt(show_files, self.media)

    def finish(self, wait=MARK_WAIT_SECONDS):
        """Close Edge and end the run, saving what is not marked as Not marked;
        False, with the panel still open, when the run could not be saved."""
        if self.session is not None:
            self.session.finish()
            self._forget_session()
        latest = {position: (outcome, "") for position, outcome in enumerate(self.outcomes)}
        latest.update(self.pending)
        marks = [(position, "unmarked", "") if outcome in UNMARKED else (position, outcome, detail)
                 for position, (outcome, detail) in latest.items()
                 if position in self.pending or outcome in UNMARKED]
        try:
            self.context.planner.end_run(self.run, marks, wait)
        except (OSError, StoreError) as error:
            self.problem.set(NOT_FINISHED.format(error=error))
            return False
        self.open = False
        self.top.after_cancel(self.poll_job)
        self.top.destroy()
        self.on_change()
        self.context.status("The posting run is finished; see it on the Reports tab.")
        return True
