"""The notices at the top of the window."""

import tkinter as tk
from tkinter import ttk

from poster.words import Success
from poster.window.widgets import background, PROBLEM_COLOUR, scrolled, SUCCESS_COLOUR


class NoticeBar(ttk.Frame):
    """Notices at the top of the window: never more than a few lines high, so
    they never push the forms out of sight, the newest first, so that one
    that comes is seen, and dismissed with one click, those in sight only, so
    that none goes unseen; a lasting one stays until what it says is over."""

    MAX_LINES = 3

    def __init__(self, parent):
        super().__init__(parent)
        self.shown, self.lasting = [], None  # shown: every notice, as the bar lists them
        self.text = tk.Text(self, height=1, wrap="word", relief="flat", borderwidth=0,
                            font="TkDefaultFont",
                            highlightthickness=0, foreground=PROBLEM_COLOUR, takefocus=0,
                            background=background())
        self.text.tag_configure("success", foreground=SUCCESS_COLOUR)
        scrolled(self, self.text)
        ttk.Button(self, text="Dismiss", command=self.dismiss).grid(row=0, column=2, padx=(6, 0))
        self.text.bind("<Configure>", lambda _event: self._fit())

    def show(self, notices):
        """Show these notices instead of those shown, and the lasting one if there is one."""
        self._draw(list(notices) + ([self.lasting] if self.lasting else []))

    def add(self, notices):
        """Show these notices above those shown."""
        self._draw(list(notices) + self.shown)

    def replace(self, old, new):
        """Put the notice new (or nothing, when None) where old is shown."""
        if old in self.shown:
            self._draw([new if notice == old else notice for notice in self.shown
                        if notice != old or new is not None], keep_view=True)

    def set_lasting(self, notice):
        """A notice that Dismiss leaves, shown until it is set to None."""
        if notice != self.lasting:
            others = [shown for shown in self.shown if shown != self.lasting]
            self.lasting = notice
            self._draw(([notice] if notice else []) + others)

    def get(self):
        return self.text.get("1.0", "end-1c")

    def dismiss(self):
        """Take away the notices in sight, but the lasting one; those below them
        come into sight. With none in sight whole (one taller than the bar),
        the one at the top of the view."""
        self.text.update_idletasks()
        in_sight = self._in_sight()
        gone = [number for number, whole in in_sight if whole] or [
            number for number, _ in in_sight[:1]]
        self._draw([notice for number, notice in enumerate(self.shown) if number not in gone])

    def _in_sight(self):
        """(place in shown, whether it shows whole) of each notice in sight
        but the lasting one, from the top."""
        height, seen = self.text.winfo_height(), []
        for number, notice in enumerate(self.shown):
            if notice == self.lasting:
                continue
            first = self.text.dlineinfo(f"notice{number}.first")
            last = self.text.dlineinfo(f"notice{number}.last - 1c")
            if first or last:
                seen.append((number, bool(first and last and first[1] >= 0
                                          and last[1] + last[3] <= height)))
        return seen

    def _draw(self, notices, keep_view=False):
        self.shown = notices
        view = self.text.yview()[0]
        self.text.configure(state="normal")
        self.text.delete("1.0", "end")
        for number, notice in enumerate(notices):
            self.text.insert("end", "\n" if number else "")
            self.text.insert("end", notice, (f"notice{number}", *(  # a Success in its colour
                ["success"] if isinstance(notice, Success) else [])))
        self.text.configure(state="disabled")
        # The newest at the top is what shows.
        self.text.yview_moveto(view if keep_view else 0)
        if notices:
            self.grid()
            self._fit()
        else:
            self.grid_remove()

    def _fit(self):
        lines = (self.text.count("1.0", "end", "displaylines") or (1,))[0]
        height = max(1, min(self.MAX_LINES, lines))
        if int(self.text["height"]) != height:
            self.text.configure(height=height)
