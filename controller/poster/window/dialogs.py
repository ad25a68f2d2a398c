"""Message boxes, file dialogs and the program's own modal dialogs, in one
object that tests replace."""

import tkinter as tk
from tkinter import filedialog, messagebox, ttk

from poster.paths import APP_NAME
from poster.store.backups import REGULAR
from poster.rules.times import shown_local
from poster.window.widgets import button_row, fill_list, scrolled_list, tree_view, wrapping_label


class ModalDialog:
    """A window over the main one that keeps the keyboard and mouse until it
    closes: a title, a line that says what to do, and `body` for the rest.
    `answer` is what wait() returns."""

    def __init__(self, parent, title, text):
        self.answer = None
        self.top = tk.Toplevel(parent)
        self.top.title(title)
        self.top.transient(parent)
        self.body = ttk.Frame(self.top, padding=8)
        self.body.pack(fill="both", expand=True)
        wrapping_label(self.body, text=text).pack(side="top", fill="x")
        self.top.bind("<Escape>", lambda _event: self.top.destroy())

    def close_with(self, answer):
        self.answer = answer
        self.top.destroy()

    def wait(self):
        self.top.grab_set()
        self.top.wait_window()
        return self.answer


class BackupChooser(ModalDialog):
    """A list of the backups; the answer is the one to restore, or None."""

    def __init__(self, parent, backups, zone=None):
        super().__init__(parent, "Restore a backup", (
            "Choose the backup to go back to. The data as it is now is backed up first, "
            "so this can be undone."))
        self.backups, body = backups, self.body
        button_row(body, (("Restore", self._restore), ("Cancel", self.top.destroy))).pack(
            side="bottom", fill="x")
        frame, self.list = scrolled_list(body, width=60, height=10)
        frame.pack(fill="both", expand=True, pady=(6, 0))
        fill_list(self.list, [f"{shown_local(backup.taken_utc, zone)}: {backup.campaigns} "
                              f"campaign(s), {backup.runs} run(s)" + (
                                  "" if backup.reason == REGULAR else f", taken {backup.reason}")
                              for backup in backups], 0)
        self.list.bind("<Double-Button-1>", lambda _event: self._restore())
        self.list.focus_set()

    def _restore(self):
        chosen = self.list.curselection()
        if chosen:
            self.close_with(self.backups[chosen[0]])


class ImportReview(ModalDialog):
    """The rows of a campaigns file before anything is saved, each with what
    keeps it out; the answer is True when the user imports the good ones."""

    def __init__(self, parent, rows):
        good = sum(not row.problems for row in rows)
        super().__init__(parent, "Import campaigns", (
            f"{good} of {len(rows)} row(s) can be imported; those with a problem are left "
            "out. Nothing is saved until you choose Import, and then all at once."))
        body = self.body
        buttons = button_row(body, ((f"&Import {good} campaign(s)",
                                     lambda: self.close_with(True)),
                                    ("Cancel", self.top.destroy)))
        buttons.pack(side="bottom", fill="x")
        if not good:
            buttons.winfo_children()[0].state(["disabled"])
        frame, tree = tree_view(body, ("Row", "Title", "Identity", "Targets", "Problem"),
                                (40, 160, 100, 60, 320), stretch="Problem")
        frame.pack(fill="both", expand=True, pady=(6, 0))
        tree.tag_configure("problem", foreground="#a00000")
        for row in rows:
            tree.insert("", "end", values=(
                row.row, row.title, row.identity["name"] if row.identity else "",
                len(row.targets), " ".join(row.problems) or "Ready to import"),
                tags=("problem",) if row.problems else ())
        tree.focus_set()


class Dialogs:
    """Every message box and file dialog of the window, in one object that
    tests replace with one that records them."""

    def __init__(self, root, zone=None):
        self.root, self.zone = root, zone

    def error(self, text):
        messagebox.showerror(APP_NAME, text, parent=self.root)

    def warning(self, text):
        messagebox.showwarning(APP_NAME, text, parent=self.root)

    def info(self, text):
        messagebox.showinfo(APP_NAME, text, parent=self.root)

    def ask(self, text):
        """Yes or no: True or False."""
        return messagebox.askyesno(APP_NAME, text, parent=self.root)

    def ask_or_cancel(self, text):
        """Yes, no or cancel: True, False or None."""
        return messagebox.askyesnocancel(APP_NAME, text, parent=self.root)

    def save_file(self, title, initial_name):
        return filedialog.asksaveasfilename(
            parent=self.root, title=title, defaultextension=".csv", initialfile=initial_name,
            filetypes=(("CSV files", "*.csv"),))

    def choose_backup(self, backups):
        return BackupChooser(self.root, backups, self.zone).wait()

    def open_file(self, title):
        return filedialog.askopenfilename(parent=self.root, title=title,
                                          filetypes=(("CSV files", "*.csv"), ("All files", "*")))

    def review_import(self, rows):
        """Show the rows of a campaigns file; True when the user imports the good ones."""
        return ImportReview(self.root, rows).wait()
