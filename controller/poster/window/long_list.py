"""Lists and tables of any length that hold only the rows on screen and ask
their source for the others as the user scrolls."""

import contextlib
import tkinter as tk
import tkinter.font
from tkinter import ttk

from poster.store.errors import StoreError
from poster.window.widgets import focus_frame, font_unit, ring_on_focus

WHEEL_LINES = 3  # rows one notch of the mouse wheel scrolls


class LongList:
    """A list box over a source of rows: source.count(), source.rows(offset,
    limit) as [(key, label)] in list order, and source.position(key), the index
    of a key or None. The box holds only the rows that fit, so a hundred
    thousand rows cost what a screenful costs; the scroll bar, the wheel and
    the keys ask the source for the rows they bring into sight. The user
    choosing a row calls on_choose(key); `chosen` is the key shown chosen."""

    SELECTED = "<<ListboxSelect>>"

    def __init__(self, parent, source, on_choose, **options):
        self.source, self.on_choose = source, on_choose
        self.frame = focus_frame(parent)
        self.box = self._make(self.frame, **options)
        self.box.grid(row=0, column=0, sticky="nsew")
        self.bar = ttk.Scrollbar(self.frame, orient="vertical", command=self._scroll)
        self.bar.grid(row=0, column=1, sticky="ns")
        self.frame.rowconfigure(0, weight=1)
        self.frame.columnconfigure(0, weight=1)
        ring_on_focus(self.frame, self.box)
        self.total = self.top = self.active = 0  # active: the keyboard's row, of all rows
        self.shown, self.lines, self.pitch = [], None, None  # shown: the rows on screen
        self.chosen = self.chosen_place = None  # the chosen key, and its index when listed
        # in_sight(top, bottom): bring that stretch of the box into sight, for a
        # box taller than the scrolling tab it stands in; None: it always shows.
        self.in_sight = None
        self._bind()

    # What differs between a list box and a table

    def _make(self, frame, **options):
        self.listbox = tk.Listbox(frame, exportselection=False, highlightthickness=0, **options)
        return self.listbox

    def _room(self):
        """(pixels the rows have, pixels a row takes), as Tk lays them out."""
        box = self.listbox
        if self.pitch is None:
            linespace = tkinter.font.Font(font=box["font"]).metrics("linespace")
            self.pitch = linespace + 1 + 2 * int(box["selectborderwidth"])
        border = 2 * (int(box["borderwidth"]) + int(box["highlightthickness"]))
        return box.winfo_height() - border, self.pitch

    def _fill(self):
        box = self.listbox
        box.delete(0, "end")
        box.insert("end", *(label for _, label in self.shown))
        for index, (key, _) in enumerate(self.shown):
            if key == self.chosen:
                box.selection_set(index)
        if self.top <= self.active < self.top + len(self.shown):
            box.activate(self.active - self.top)
        box.yview_moveto(0)

    def _picked(self):
        """The index among the rows shown of the one the user clicked, or None."""
        chosen = self.listbox.curselection()
        return chosen[0] if chosen else None

    def _row_box(self, index):
        """(x, y, width, height) of the row shown at index, inside the box."""
        return self.listbox.bbox(index)

    # The rest is the same for both

    def _bind(self):
        box = self.box
        box.bind(self.SELECTED, self._clicked)
        box.bind("<Configure>", lambda _event: self._fit())
        for key, step in (("<Up>", -1), ("<Down>", 1)):
            box.bind(key, lambda _event, step=step: (self.step(step), "break")[1])
        for key, pages in (("<Prior>", -1), ("<Next>", 1)):
            box.bind(key, lambda _event, pages=pages: (self.page(pages), "break")[1])
        for key, move in (("<Home>", lambda: 0), ("<End>", lambda: self.total - 1),
                          ("<Control-Home>", lambda: 0), ("<Control-End>", lambda: self.total - 1),
                          ("<space>", lambda: self.active), ("<Select>", lambda: self.active)):
            box.bind(key, lambda _event, move=move: (self.go(move()), "break")[1])
        box.bind("<MouseWheel>", lambda event: self._wheel(-1 if event.delta > 0 else 1))
        box.bind("<Button-4>", lambda _event: self._wheel(-1))
        box.bind("<Button-5>", lambda _event: self._wheel(1))

    def fitting(self):
        """How many whole rows the box shows."""
        if self.box.winfo_height() <= 1:  # not laid out yet: as many as it asks for
            return max(int(self.box["height"]), 1)
        room, pitch = self._room()
        return max(room // pitch, 1)

    def show(self, key, from_start=False):
        """Make key the chosen row (None: none) and bring it into sight when the
        source lists it; the count and the rows on screen are read anew.
        from_start: otherwise show the first rows (the source changed)."""
        self.chosen = key
        self.total = self.source.count()
        if from_start:
            self.top = self.active = 0
        # None is a row of some sources ("All campaigns"): chosen, an arrow moves on from it.
        self.chosen_place = self.source.position(key)
        if self.chosen_place is not None:
            self.active = self.chosen_place
            if not self.top <= self.active < self.top + self.fitting():
                self.top = self.active - self.fitting() // 2
        self.draw()

    def draw(self):
        lines = self.fitting()
        self.top = max(0, min(self.top, self.total - lines))
        self.active = max(0, min(self.active, self.total - 1))
        self.shown = self.source.rows(self.top, lines) if self.total else []
        self._fill()
        self.lines = lines
        if self.total > lines:
            self.bar.set(self.top / self.total, (self.top + lines) / self.total)
        else:
            self.bar.set(0, 1)

    def _fit(self):
        """The box was resized: as many rows as fit now. A file that cannot be
        read just now is said by whatever reads it next, not by a redraw."""
        if self.fitting() != self.lines:
            with contextlib.suppress(StoreError):
                self.draw()

    def _scroll(self, how, amount, unit=None):
        """What the scroll bar asks: ("moveto", fraction) or ("scroll", n, "units"/"pages")."""
        if how == "moveto":
            self.top = round(float(amount) * self.total)
        else:
            self.top += int(amount) * (self.fitting() if unit == "pages" else 1)
        self.draw()

    def _wheel(self, direction):
        self.top += direction * WHEEL_LINES
        self.draw()
        return "break"

    def _clicked(self, _event=None):
        picked = self._picked()
        if picked is not None and picked < len(self.shown):
            key = self.shown[picked][0]
            if key != self.chosen or self.chosen_place != self.top + picked:
                self.active = self.top + picked
                self._choose(key)

    def step(self, step):
        """An arrow: with nothing chosen in the list, the first press chooses
        the row the keyboard stands on rather than the one after it."""
        self.go(self.active + (step if self.chosen_place is not None else 0))

    def page(self, pages):
        self.go(self.active + pages * self.fitting())

    def go(self, place):
        """A key that moves the keyboard's row: the row it lands on is chosen."""
        if not self.total:
            return
        self.active = max(0, min(place, self.total - 1))
        if not self.top <= self.active < self.top + self.fitting():
            self.top = self.active if self.active < self.top else self.active - self.fitting() + 1
        self.draw()
        self._choose(self.shown[self.active - self.top][0])
        row = self.in_sight and self._row_box(self.active - self.top)
        if row:
            self.in_sight(row[1], row[1] + row[3])

    def _choose(self, key):
        self.chosen, self.chosen_place = key, self.active
        self.draw()
        self.on_choose(key)


class LongTable(LongList):
    """A LongList as a table (ttk.Treeview): source.rows gives (key, values,
    tags) and the row at index i has the iid str(i). columns: (name, width in
    pixels of a 9-point font at 96 dots per inch); stretch: the column that
    takes the room left. The keyboard coming in chooses a row when none is."""

    SELECTED = "<<TreeviewSelect>>"

    def __init__(self, parent, source, on_choose, columns, stretch=None):
        self.columns, self.stretch = columns, stretch
        super().__init__(parent, source, on_choose)
        self.tree.bind("<FocusIn>", lambda _event: self.chosen_place is None and self.step(0),
                       add="+")

    def _make(self, frame, **_options):
        self.tree = ttk.Treeview(frame, columns=[name for name, _ in self.columns],
                                 show="headings", height=6, selectmode="browse")
        unit = font_unit()
        for name, width in self.columns:
            self.tree.heading(name, text=name)
            self.tree.column(name, width=round(width * unit), minwidth=round(40 * unit),
                             stretch=self.stretch in (None, name))
        return self.tree

    def _room(self):
        pitch = int(ttk.Style(self.tree).lookup("Treeview", "rowheight") or 20)
        first = self.tree.bbox(self.tree.get_children()[0]) if self.shown else None
        heading = first[1] if first else pitch + 4
        return self.tree.winfo_height() - heading, pitch

    def _fill(self):
        tree = self.tree
        tree.delete(*tree.get_children())
        for index, (key, values, tags) in enumerate(self.shown, self.top):
            tree.insert("", "end", iid=str(index), values=values, tags=tags)
            if key == self.chosen:
                tree.selection_set(str(index))
        if self.top <= self.active < self.top + len(self.shown):
            tree.focus(str(self.active))

    def _picked(self):
        chosen = self.tree.selection()
        return int(chosen[0]) - self.top if chosen else None

    def _row_box(self, index):
        return self.tree.bbox(str(self.top + index)) or None
