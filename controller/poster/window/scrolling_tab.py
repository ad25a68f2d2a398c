"""The base of every tab: content that scrolls when the window is too small."""

import tkinter as tk
from tkinter import ttk

from poster.window.widgets import background, button_row, scrolled_list


class ScrollingTab(ttk.Frame):
    """A tab whose content scrolls when the window is too small for it, rather
    than hiding its buttons below the edge. Tabs build into `body`."""

    def __init__(self, parent):
        super().__init__(parent)
        self.canvas = tk.Canvas(self, highlightthickness=0, borderwidth=0,
                                background=background(), width=1, height=1)
        self.bar = ttk.Scrollbar(self, orient="vertical", command=self.canvas.yview)
        self.canvas.configure(yscrollcommand=self.bar.set)
        self.canvas.grid(row=0, column=0, sticky="nsew")
        self.bar.grid(row=0, column=1, sticky="ns")
        self.bar.grid_remove()
        self.rowconfigure(0, weight=1)
        self.columnconfigure(0, weight=1)
        self.body = ttk.Frame(self.canvas, padding=8)
        self.item = self.canvas.create_window(0, 0, window=self.body, anchor="nw")
        self.fitting = None
        # Any change of size inside, a label wrapping anew say, may change what
        # the content needs; the window hands this tab those changes.
        self.canvas.bind("<Configure>", self.fit_later, add="+")

    def fit_later(self, _event=None):
        if self.fitting is None:
            self.fitting = self.after_idle(self._fit)

    def _fit(self):
        self.fitting = None
        width, height = self.canvas.winfo_width(), self.canvas.winfo_height()
        need = self.body.winfo_reqheight()
        self.canvas.itemconfigure(self.item, width=width, height=max(need, height))
        self.canvas.configure(scrollregion=(0, 0, width, max(need, height)))
        if need > height:
            self.bar.grid()
        else:
            self.bar.grid_remove()
            self.canvas.yview_moveto(0)

    def scrolls(self):
        return self.body.winfo_reqheight() > self.canvas.winfo_height()

    def reveal(self, widget):
        """Scroll so that widget, which has the keyboard now, is in sight."""
        if not self.scrolls():
            return
        top = widget.winfo_rooty() - self.body.winfo_rooty()
        bottom = top + widget.winfo_height()
        first, shown = self.canvas.canvasy(0), self.canvas.winfo_height()
        if bottom - top <= shown:
            self._show_span(top, bottom)
        # Taller than the view (a long list): left where it is while part of it
        # shows, since scrolling to its foot would hide the fields above it.
        elif bottom <= first or top >= first + shown:
            self._scroll_to(top)

    def reveal_part(self, widget, top, bottom):
        """Scroll so that the stretch of widget from top to bottom (pixels
        inside it: the keyboard's row of a list taller than the view) is in sight."""
        if self.scrolls():
            offset = widget.winfo_rooty() - self.body.winfo_rooty()
            self._show_span(offset + top, offset + bottom)

    def _show_span(self, top, bottom):
        first, shown = self.canvas.canvasy(0), self.canvas.winfo_height()
        if top < first:
            self._scroll_to(top)
        elif bottom > first + shown:
            self._scroll_to(bottom - shown)

    def _scroll_to(self, y):
        self.canvas.yview_moveto(y / max(self.body.winfo_height(), 1))


def list_and_form(tab, above=None, listing=None):
    """The list on the left of a record's tab, with New below it, and the
    frame of the form on the right, which it returns; the tab's new, delete
    and _on_chosen answer the list. listing: see list_and_new; the object it
    makes is the tab's list_view, which tells _on_chosen itself."""
    tab.body.rowconfigure(0, weight=1)
    tab.body.columnconfigure(1, weight=1)
    if listing is None:
        tab.list = list_and_new(tab.body, tab.new, width=26, above=above)
        tab.list.bind("<<ListboxSelect>>", tab._on_chosen)
    else:
        tab.list_view = list_and_new(tab.body, tab.new, width=26, above=above, listing=listing)
        tab.list = tab.list_view.listbox
    tab.list.bind("<Delete>", lambda _event: tab.delete())
    form = ttk.Frame(tab.body, padding=(10, 0, 0, 0))
    form.grid(row=0, column=1, sticky="nsew")
    return form


def list_and_new(parent, new, above=None, listing=scrolled_list, **options):
    """The list on the left of a tab with its New button below it, and the
    widget that above(frame) makes over it. listing(frame, **options) makes
    the list as (its frame, what is returned)."""
    left = ttk.Frame(parent)
    left.grid(row=0, column=0, sticky="ns")
    left.rowconfigure(1, weight=1)
    if above:
        above(left).grid(row=0, column=0, sticky="ew", pady=(0, 4))
    # A few rows asked for: the list grows with the window, never forces it to grow.
    frame, listbox = listing(left, height=4, **options)
    frame.grid(row=1, column=0, sticky="nsew")
    button_row(left, (("&New (Ctrl+N)", new),)).grid(row=2, column=0, sticky="ew")
    return listbox
