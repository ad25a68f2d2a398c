"""The notices at the top of the window."""

import tkinter as tk
from tkinter import ttk

from poster.words import Success
from poster.window.widgets import background, PROBLEM_COLOUR, scrolled, SUCCESS_COLOUR


class NoticeBar(ttk.Frame):
    """Notices at the top of the window: never more than a few lines high, so
    they never push the forms out of sight, and dismissed with one click; a
    lasting one stays until what it says is over."""

    MAX_LINES = 3

    def __init__(self, parent):
        super().__init__(parent)
        self.shown, self.lasting = [], None
        self.text = tk.Text(self, height=1, wrap="word", relief="flat", borderwidth=0,
                            font="TkDefaultFont",
                            highlightthickness=0, foreground=PROBLEM_COLOUR, takefocus=0,
                            background=background())
        self.text.tag_configure("success", foreground=SUCCESS_COLOUR)
        scrolled(self, self.text)
        ttk.Button(self, text="Dismiss", command=self.dismiss).grid(row=0, column=2, padx=(6, 0))
        self.text.bind("<Configure>", lambda _event: self._fit())

    def show(self, notices):
        """Show these notices, and the lasting one if there is one."""
        self.shown = list(notices)
        lines = self.shown + ([self.lasting] if self.lasting else [])
        self.text.configure(state="normal")
        self.text.delete("1.0", "end")
        for number, line in enumerate(lines):  # a Success in its colour, the rest as problems
            self.text.insert("end", ("\n" if number else "") + line,
                             "success" if isinstance(line, Success) else ())
        self.text.configure(state="disabled")
        if lines:
            self.grid()
            self._fit()
        else:
            self.grid_remove()

    def replace(self, old, new):
        """Put the notice new (or nothing, when None) where old is shown."""
        if old in self.shown:
            self.show([new if notice == old else notice for notice in self.shown
                       if notice != old or new is not None])

    def add(self, notices):
        self.show(self.shown + list(notices))

    def set_lasting(self, notice):
        """A notice that Dismiss leaves, shown until it is set to None."""
        if notice != self.lasting:
            self.lasting = notice
            self.show(self.shown)

    def get(self):
        return self.text.get("1.0", "end-1c")

    def dismiss(self):
        self.show([])

    def _fit(self):
        lines = (self.text.count("1.0", "end", "displaylines") or (1,))[0]
        height = max(1, min(self.MAX_LINES, lines))
        if int(self.text["height"]) != height:
            self.text.configure(height=height)
