"""A drop-down of a long list of records, chosen by key: its list holds only the
rows on screen, and what the user types in it narrows the list."""

import tkinter as tk
from tkinter import ttk

from poster.window.long_list import LongList

LIST_ROWS = 12  # rows the drop-down's list shows


class LongChoice:
    """A drop-down over a source of rows (see LongList; with label(key) and a
    search to set): the field looks like any drop-down, and opening it (a
    click, Down, Alt+Down or space) shows a search box over the list. Up and
    Down move in the list, Enter or a click takes the row, Escape leaves the
    choice as it was. A choice made sends <<ComboboxSelected>> from the field,
    as a drop-down does. When a record is renamed elsewhere follow() shows its
    new label; one that is gone leaves nothing chosen."""

    def __init__(self, parent, source, width=24):
        self.source, self.chosen, self.popup = source, None, None
        self.widget = ttk.Combobox(parent, state="readonly", width=width, values=())
        for key in ("<Button-1>", "<Down>", "<Alt-Down>", "<space>"):
            self.widget.bind(key, lambda _event: (self.open(), "break")[1])
        self.follow()

    def get(self):
        return self.chosen

    def set(self, key):
        self.chosen = key
        self.follow()

    def follow(self):
        """Show the chosen record's label as it is now; nothing chosen when it is gone."""
        label = self.source.label(self.chosen)
        if label is None:
            self.chosen = None
            label = self.source.label(None) or ""
        self.widget.set(label)

    def open(self):
        if self.popup is None and self.widget.instate(["!disabled"]):
            self.popup = ChoicePopup(self, self._closed)

    def _closed(self, key, taken):
        self.popup = None
        if taken:
            self.set(key)
            self.widget.event_generate("<<ComboboxSelected>>")


class ChoicePopup:
    """The open drop-down of a LongChoice: a search box over the list, under
    the field, holding the keyboard and the mouse until it closes."""

    def __init__(self, choice, closed):
        self.choice, self.closed, field = choice, closed, choice.widget
        self.source = choice.source
        self.source.search = ""
        self.top = tk.Toplevel(field)
        self.top.withdraw()
        self.top.wm_overrideredirect(True)
        frame = ttk.Frame(self.top, padding=2, relief="solid", borderwidth=1)
        frame.pack(fill="both", expand=True)
        self.search = tk.StringVar(self.top)
        self.entry = ttk.Entry(frame, textvariable=self.search)
        self.entry.pack(fill="x")
        self.view = LongList(frame, self.source, lambda _key: None, height=LIST_ROWS)
        self.view.frame.pack(fill="both", expand=True, pady=(2, 0))
        self.view.show(choice.chosen)
        self.search.trace_add("write", lambda *_: self._search())
        self._bind()
        self.top.update_idletasks()  # its size, before it is shown
        self.top.geometry(f"{max(field.winfo_width(), 200)}x{self.top.winfo_reqheight()}"
                          f"+{field.winfo_rootx()}+{field.winfo_rooty() + field.winfo_height()}")
        self.top.deiconify()
        self.top.lift()
        self.entry.focus_set()
        self.top.grab_set()

    def _bind(self):
        listbox, view = self.view.listbox, self.view
        for key, move in (("<Up>", lambda: view.step(-1)), ("<Down>", lambda: view.step(1)),
                          ("<Prior>", lambda: view.page(-1)), ("<Next>", lambda: view.page(1))):
            # The list moves under the search box, which keeps the keyboard.
            self.entry.bind(key, lambda _event, move=move: (move(), "break")[1])
        for widget in (self.entry, listbox):
            widget.bind("<Return>", lambda _event: (self._take(), "break")[1])
            widget.bind("<KP_Enter>", lambda _event: (self._take(), "break")[1])
            widget.bind("<Escape>", lambda _event: (self._close(None, False), "break")[1])
        listbox.bind("<ButtonRelease-1>", lambda _event: self._take(), add="+")
        # With the grab, a press anywhere else in the program comes here: it closes.
        self.top.bind("<ButtonPress>", self._pressed)

    def _search(self):
        self.source.search = self.search.get()
        self.view.show(self.view.chosen, from_start=True)

    def _pressed(self, event):
        x, y = event.x_root - self.top.winfo_rootx(), event.y_root - self.top.winfo_rooty()
        if not (0 <= x < self.top.winfo_width() and 0 <= y < self.top.winfo_height()):
            self._close(None, False)

    def _take(self):
        """The row chosen in the list, or the one the keyboard stands on."""
        view = self.view
        if view.chosen_place is None and view.total:
            view.show(view.source.rows(view.active, 1)[0][0])
        if view.chosen_place is not None:
            self._close(view.chosen, True)

    def _close(self, key, taken):
        self.choice.widget.focus_set()  # while the program has the keyboard, in the list
        self.top.grab_release()
        self.top.destroy()
        self.source.search = ""
        self.closed(key, taken)
