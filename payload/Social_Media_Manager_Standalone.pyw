"""Quorvanta Social Media Poster: keeps posting campaigns and opens their
targets in Microsoft Edge so that the user can post the message by hand."""

import contextlib
import datetime
import importlib.util
import json
import os
import queue
import sys
import tempfile
import threading
import tkinter as tk
from tkinter import messagebox, ttk
from urllib.parse import urlsplit

APP_NAME = "Quorvanta Social Media Poster"
DATA_FILE_NAME = "campaigns.json"
PROFILE_FOLDER_NAME = "edge-profile"
FORMAT_VERSION = 1
CAMPAIGN_KEYS = {"title", "message", "targets"}
EDGE_RELATIVE = os.path.join("Microsoft", "Edge", "Application", "msedge.exe")
EDGE_ROOT_VARIABLES = ("ProgramFiles(x86)", "ProgramFiles")
POLL_MS = 500


# ---------------------------------------------------------------- data layer

def documents_folder():
    """The user's Documents folder; on Windows the shell's known folder, which
    follows a redirection (for example to OneDrive) that the profile path misses."""
    if sys.platform == "win32":
        try:
            import ctypes
            import uuid
            folder_id = ctypes.create_string_buffer(  # FOLDERID_Documents
                uuid.UUID("FDD39AD0-238F-46AF-ADB4-6C85480369C7").bytes_le, 16)
            found = ctypes.c_wchar_p()
            failed = ctypes.windll.shell32.SHGetKnownFolderPath(folder_id, 0, None,
                                                                ctypes.byref(found))
            path = found.value
            ctypes.windll.ole32.CoTaskMemFree(found)
            if not failed and path:
                return path
        except (OSError, AttributeError, ValueError):
            pass
    return os.path.join(os.path.expanduser("~"), "Documents")


def app_folder():
    return os.path.join(documents_folder(), APP_NAME)


def check_target(url):
    """Raise ValueError unless url is an absolute http or https address."""
    try:
        parts = urlsplit(url)
        parts.port  # raises ValueError on a malformed port
        valid = parts.scheme.lower() in ("http", "https") and bool(parts.hostname)
    except (TypeError, ValueError, AttributeError):
        valid = False
    if not valid or any(c.isspace() for c in url):
        raise ValueError(f"not an http or https address: {url!r}")


def check_campaign(campaign):
    """Raise ValueError unless campaign has exactly the known fields, filled in."""
    if not isinstance(campaign, dict) or set(campaign) != CAMPAIGN_KEYS:
        raise ValueError("a campaign needs exactly a title, a message and targets")
    title, message, targets = campaign["title"], campaign["message"], campaign["targets"]
    if not isinstance(title, str) or not title.strip():
        raise ValueError("the campaign needs a title")
    if not isinstance(message, str) or not message.strip():
        raise ValueError("the campaign needs a message")
    if not isinstance(targets, list) or not targets:
        raise ValueError("the campaign needs at least one target address")
    for url in targets:
        check_target(url)


class CampaignStore:
    """The campaigns in one JSON file. Saves replace the file atomically and a
    file that cannot be read is set aside under a new name, never overwritten."""

    def __init__(self, folder):
        self.folder = folder
        self.path = os.path.join(folder, DATA_FILE_NAME)

    def load(self):
        """Return (campaigns, set_aside_path). A missing file means no campaigns;
        an unreadable one is renamed and its new path returned. Other OS errors
        propagate, since the file may be fine and must not be replaced then."""
        try:
            with open(self.path, "rb") as stream:
                raw = stream.read()
        except FileNotFoundError:
            return [], None
        try:
            document = json.loads(raw.decode("utf-8"))
            if (not isinstance(document, dict) or document.get("version") != FORMAT_VERSION
                    or not isinstance(document.get("campaigns"), list)):
                raise ValueError("not a campaign file of this version")
            for campaign in document["campaigns"]:
                check_campaign(campaign)
        except (ValueError, RecursionError):  # bad UTF-8, bad JSON, nesting too deep
            return [], self._set_aside()
        return document["campaigns"], None

    def _set_aside(self):
        stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
        base = f"{self.path}.damaged-{stamp}"
        target, counter = base, 1
        while os.path.exists(target):
            counter += 1
            target = f"{base}-{counter}"
        os.rename(self.path, target)
        return target

    def save(self, campaigns):
        for campaign in campaigns:
            check_campaign(campaign)
        os.makedirs(self.folder, exist_ok=True)
        document = {"version": FORMAT_VERSION, "campaigns": campaigns}
        # Same folder as the data file, so that os.replace stays one rename.
        handle, temp_path = tempfile.mkstemp(prefix=DATA_FILE_NAME + ".", suffix=".tmp",
                                             dir=self.folder)
        try:
            with os.fdopen(handle, "w", encoding="utf-8", newline="\n") as stream:
                # ASCII escapes: text from the window may hold lone surrogates,
                # which UTF-8 cannot encode but JSON escapes can carry.
                json.dump(document, stream, indent=2)
                stream.write("\n")
                stream.flush()
                os.fsync(stream.fileno())
            os.replace(temp_path, self.path)
        except BaseException:
            with contextlib.suppress(OSError):
                os.unlink(temp_path)
            raise


# ------------------------------------------------------- Edge and Playwright

def find_edge(environ=None):
    environ = os.environ if environ is None else environ
    for variable in EDGE_ROOT_VARIABLES:
        root = environ.get(variable)
        if root and os.path.isfile(os.path.join(root, EDGE_RELATIVE)):
            return os.path.join(root, EDGE_RELATIVE)
    return None


def playwright_installed():
    # find_spec looks the package up without importing it, which keeps start-up fast.
    try:
        return importlib.util.find_spec("playwright") is not None
    except (ImportError, ValueError):
        return False


def environment_status(environ=None):
    playwright = "Playwright: installed" if playwright_installed() else "Playwright: not installed"
    edge = find_edge(environ)
    return f"{playwright} | Edge: {edge if edge else 'not found at its standard paths'}"


def _load_playwright():
    from playwright.sync_api import TimeoutError as PlaywrightTimeout, sync_playwright
    return sync_playwright, PlaywrightTimeout


class EdgeSession(threading.Thread):
    """Runs one Edge window through Playwright until the user closes it.

    Playwright's sync API belongs to the thread that started it, so every call
    happens here; the window hands over address lists through a queue and gets
    ("info" | "error" | "ended", text) reports back through another."""

    def __init__(self, profile_folder, reports, load_playwright=_load_playwright):
        super().__init__(name="edge-session", daemon=True)
        self.profile_folder, self.reports, self.requests = profile_folder, reports, queue.Queue()
        self._load_playwright = load_playwright

    def open_targets(self, urls):
        self.requests.put(list(urls))

    def run(self):
        launched = False
        try:
            sync_playwright, timeout_error = self._load_playwright()
            with sync_playwright() as playwright:
                context = playwright.chromium.launch_persistent_context(
                    user_data_dir=self.profile_folder, channel="msedge", headless=False)
                launched = True
                closed = threading.Event()
                context.on("close", lambda *_: closed.set())
                spare_pages = list(context.pages)  # the blank tab Edge opens with
                while not closed.is_set():
                    if not self.requests.empty():  # this thread is the only taker
                        self._open(context, self.requests.get_nowait(), spare_pages)
                        continue
                    with contextlib.suppress(timeout_error):
                        context.wait_for_event("close", timeout=POLL_MS)
            self.reports.put(("ended", "Edge was closed."))
        except Exception as error:  # any failure must reach the user, not a console
            what = "Edge stopped" if launched else "Edge could not be opened"
            self.reports.put(("error", f"{what}: {error}"))
        if launched and not self.requests.empty():
            # A request that arrived while Edge was closing would otherwise vanish.
            self.reports.put(("error", "Edge closed before it could open the campaign; "
                                       "choose Open in Edge again."))

    def _open(self, context, urls, spare_pages):
        failed = []
        for url in urls:
            try:
                page = spare_pages.pop(0) if spare_pages else context.new_page()
                page.goto(url, wait_until="domcontentloaded")
            except Exception as error:  # one bad target must not stop the others
                failed.append(f"{url} ({(str(error).splitlines() or [repr(error)])[0]})")
        if failed:
            self.reports.put(("error", "Could not open: " + "; ".join(failed)))
        else:
            self.reports.put(("info", f"Opened {len(urls)} target(s) in Edge; "
                                      "the message is on the clipboard."))


# ------------------------------------------------------------------ window

class PosterWindow:
    """The main window: campaign list on the left, the selected campaign's form
    on the right. Every change is saved at once, so closing loses nothing saved."""

    def __init__(self, root, folder, environ=None):
        self.root, self.folder, self.store = root, folder, CampaignStore(folder)
        self.campaigns, self.selected, self.session, self.writable = [], None, None, True
        self.reports = queue.Queue()
        root.title(APP_NAME)
        root.minsize(640, 420)
        root.protocol("WM_DELETE_WINDOW", self.close)
        self._build()
        self.env_status.set(environment_status(environ))
        self._load()
        self.root.after(POLL_MS, self._poll_reports)

    def _build(self):
        self.notice, self.env_status, self.activity = tk.StringVar(), tk.StringVar(), tk.StringVar()
        ttk.Label(self.root, textvariable=self.notice, foreground="#a00000",
                  wraplength=620).pack(side="top", fill="x", padx=8, pady=(6, 0))
        for variable in (self.activity, self.env_status):
            ttk.Label(self.root, textvariable=variable).pack(side="bottom", fill="x", padx=8)
        body = ttk.Frame(self.root, padding=8)
        body.pack(fill="both", expand=True)
        self.listbox = tk.Listbox(body, width=28, exportselection=False)
        self.listbox.pack(side="left", fill="y")
        self.listbox.bind("<<ListboxSelect>>", self._on_select)
        form = ttk.Frame(body, padding=(10, 0, 0, 0))
        form.pack(side="left", fill="both", expand=True)
        ttk.Label(form, text="Title").pack(anchor="w")
        self.title_entry = ttk.Entry(form)
        self.title_entry.pack(fill="x")
        ttk.Label(form, text="Message").pack(anchor="w")
        self.message_text = tk.Text(form, height=8, wrap="word", undo=True)
        self.message_text.pack(fill="both", expand=True)
        ttk.Label(form, text="Targets: Page, profile or group addresses, one a line").pack(anchor="w")
        self.targets_text = tk.Text(form, height=4, wrap="none")
        self.targets_text.pack(fill="x")
        row = ttk.Frame(form, padding=(0, 6, 0, 0))
        row.pack(fill="x")
        self.buttons = {label: ttk.Button(row, text=label, command=command) for label, command in (
            ("New", self.new), ("Save", self.save), ("Delete", self.delete),
            ("Open in Edge", self.open_in_edge))}
        for button in self.buttons.values():
            button.pack(side="left", padx=(0, 6))

    def _load(self):
        try:
            self.campaigns, set_aside = self.store.load()
        except OSError as error:
            # The file may be intact but locked; saving now could replace it.
            self.writable = False
            for label in ("Save", "Delete"):
                self.buttons[label].state(["disabled"])
            self.notice.set(f"The campaign file could not be read, so changes are "
                            f"switched off until the program is restarted: {error}")
            return
        if set_aside:
            self.notice.set(f"The campaign file could not be read. It was kept as "
                            f"{set_aside} and the program started with no campaigns.")
        self._refresh_list()

    def _refresh_list(self):
        self.listbox.delete(0, "end")
        for campaign in self.campaigns:
            self.listbox.insert("end", campaign["title"])
        if self.selected is not None:
            self.listbox.selection_set(self.selected)
            self.listbox.see(self.selected)

    def form(self):
        targets = self.targets_text.get("1.0", "end-1c").splitlines()
        return {"title": self.title_entry.get().strip(),
                "message": self.message_text.get("1.0", "end-1c"),
                "targets": [line.strip() for line in targets if line.strip()]}

    def _fill_form(self, campaign):
        self.title_entry.delete(0, "end")
        self.message_text.delete("1.0", "end")
        self.targets_text.delete("1.0", "end")
        if campaign:
            self.title_entry.insert(0, campaign["title"])
            self.message_text.insert("1.0", campaign["message"])
            self.targets_text.insert("1.0", "\n".join(campaign["targets"]))

    def _may_discard(self):
        empty = {"title": "", "message": "", "targets": []}
        origin = empty if self.selected is None else self.campaigns[self.selected]
        return self.form() == origin or messagebox.askyesno(
            APP_NAME, "Discard the changes in the form?", parent=self.root)

    def _on_select(self, _event=None):
        chosen = self.listbox.curselection()
        if not chosen or chosen[0] == self.selected:
            return
        if not self._may_discard():
            self._refresh_list()  # put the highlight back on the campaign being edited
            return
        self.selected = chosen[0]
        self._fill_form(self.campaigns[self.selected])

    def new(self):
        if self._may_discard():
            self.selected = None
            self.listbox.selection_clear(0, "end")
            self._fill_form(None)
            self.title_entry.focus_set()

    def save(self):
        campaign, index = self.form(), self.selected
        if index is None:
            updated, index = self.campaigns + [campaign], len(self.campaigns)
        else:
            updated = self.campaigns[:index] + [campaign] + self.campaigns[index + 1:]
        if self._commit(updated):
            self.selected = index
            self._refresh_list()
            self.activity.set(f"Saved \u201c{campaign['title']}\u201d.")

    def delete(self):
        if self.selected is None:
            return
        title = self.campaigns[self.selected]["title"]
        if not messagebox.askyesno(APP_NAME, f"Delete the campaign \u201c{title}\u201d?",
                                   parent=self.root):
            return
        updated = self.campaigns[:self.selected] + self.campaigns[self.selected + 1:]
        if self._commit(updated):
            self.selected = None
            self._fill_form(None)
            self._refresh_list()
            self.activity.set(f"Deleted \u201c{title}\u201d.")

    def _commit(self, updated):
        """Save first and only then change what the window shows, so a failed
        save leaves both the file and the form as they were."""
        if not self.writable:
            return False
        try:
            self.store.save(updated)
        except (ValueError, OSError) as error:  # an invalid campaign, or the disk
            messagebox.showerror(APP_NAME, f"Not saved: {error}", parent=self.root)
            return False
        self.campaigns = updated
        return True

    def open_in_edge(self):
        if self.selected is None:
            messagebox.showinfo(APP_NAME, "Choose a saved campaign first.", parent=self.root)
            return
        if not playwright_installed():
            messagebox.showerror(APP_NAME, "The Playwright package for Python is not "
                                 "installed, so Edge cannot be opened.", parent=self.root)
            return
        campaign = self.campaigns[self.selected]
        self.root.clipboard_clear()
        self.root.clipboard_append(campaign["message"])
        if self.session is None or not self.session.is_alive():
            self.session = EdgeSession(os.path.join(self.folder, PROFILE_FOLDER_NAME),
                                       self.reports)
            self.session.start()
        self.session.open_targets(campaign["targets"])
        self.activity.set("Opening Edge\u2026 Sign in there if asked; the message "
                          "is on the clipboard.")

    def _poll_reports(self):
        while not self.reports.empty():
            kind, text = self.reports.get_nowait()  # only this thread takes from the queue
            self.activity.set(text)
            if kind == "error":
                messagebox.showerror(APP_NAME, text, parent=self.root)
        self.root.after(POLL_MS, self._poll_reports)

    def close(self):
        if not self._may_discard():
            return
        if self.session is not None and self.session.is_alive() and not messagebox.askokcancel(
                APP_NAME, "Edge closes together with this program. Quit anyway?",
                parent=self.root):
            return
        self.root.destroy()


def main():
    root = tk.Tk()

    def report_callback_exception(kind, value, _traceback):
        # pythonw has no console; an unexpected error must still be seen.
        messagebox.showerror(APP_NAME, f"Unexpected error: {kind.__name__}: {value}", parent=root)

    root.report_callback_exception = report_callback_exception
    PosterWindow(root, app_folder())
    root.mainloop()


if __name__ == "__main__":
    main()
