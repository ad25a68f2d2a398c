"""A posting session: the thread that drives the identity's Edge through Playwright."""

import collections
import contextlib
import queue
import threading
import time
import traceback

from poster.checks import check_target


PLAYWRIGHT_MISSING = ("Playwright, which opens Edge for this program, is not installed. "
                      "Run the installer again to install Playwright.")
EDGE_MISSING = ("Microsoft Edge was not found on this computer. Install Microsoft Edge "
                "from microsoft.com/edge, then start the posting run again.")
EDGE_IN_USE = ("Edge is already open for {identity}. Finish that run or close that Edge "
               "window first.")
EDGE_NOT_OPENED = "Edge could not be opened. The details are in the log file beside the data."
EDGE_CLOSED = ("Edge was closed, so the run stopped. Mark what you posted; Continue run "
               "opens Edge again for the targets not marked Posted or Skipped.")
EDGE_STOPPED = ("Edge stopped unexpectedly, so the run stopped. The details are in the log "
                "file beside the data; Continue run opens Edge again.")
NOT_OPENED_DETAIL = "Edge was closed"  # shown after the outcome: "Not opened: Edge was closed"
LOAD_TIMEOUT = "The page did not load within {seconds:g} seconds."
TAB_CLOSED = "Its tab was closed before the page loaded."
LOAD_FAILED = "The page could not be opened. The details are in the log file beside the data."
LOAD_FAILURES = (  # Chromium's error code, and what it means to the user
    ("ERR_NAME_NOT_RESOLVED", "The address was not found. Check it for a typing error."),
    ("ERR_CONNECTION_REFUSED", "The site refused the connection. Try again later."),
    ("ERR_INTERNET_DISCONNECTED", "There is no internet connection. Connect, then open "
                                  "the target again."),
)
MEDIA_GIVEN = "its page was given the {count} picture(s) and video(s)."
MEDIA_ONE_ONLY = ("its page takes one file at a time and was given the first; add the others "
                  "with Copy pictures.")
MEDIA_NOT_GIVEN = ("its page had moved on or closed before it got the pictures. Use Copy "
                   "pictures, or press the photo button again to choose them yourself.")
PAGES_AT_ONCE = 4
BATCH_SIZE = 10  # more targets than this open a batch at a time, when the user asks
LOAD_LIMIT_SECONDS = 30
PUMP_MS = 100  # how long the session lets Playwright deliver events between its checks
# Starts the page loading and returns before it does, so loads run side by side;
# each load is followed through its page's events.
NAVIGATE = "url => { setTimeout(() => { window.location.href = url; }, 0); }"
ERROR_PAGE = "chrome-error://"  # where Chromium shows a page that failed


def load_failure(text):
    """The user's words for Chromium's reason a page did not load."""
    return next((words for code, words in LOAD_FAILURES if code in text), LOAD_FAILED)


def _load_playwright():
    from playwright.sync_api import Error, TimeoutError, sync_playwright
    return sync_playwright, Error, TimeoutError


class Load:
    """One target on its way into a tab; `result` is (kind, text) once known."""

    def __init__(self, deadline):
        self.deadline, self.result = deadline, None


_sessions_by_profile = {}  # the newest session of each profile; used by the window's thread


class PostingSession(threading.Thread):
    """Opens a run's targets in the identity's Edge profile, a few side by side,
    and keeps Edge open until the user closes it or the run is finished.

    Playwright's sync API belongs to the thread that started it, so every call
    happens on this thread; the window asks through `open` and `finish`.
    Reports go to the window through `events` as (kind, position, text):
    "opened"; "failed" with why in the user's words; "not_opened" (Edge was
    closed first); "media", what became of the pictures a page asked for;
    "closed", the session's end when the user closed Edge; and "not_started"
    with why Edge could not be opened. Playwright's own texts go to `log`,
    never to the user. media: the paths of the pictures and videos that each
    page's first file dialog is answered with."""

    def __init__(self, profile, identity_name, urls, events, log, media=(),
                 load_playwright=_load_playwright):
        super().__init__(name="posting-session", daemon=True)
        self.profile, self.identity_name, self.urls = profile, identity_name, list(urls)
        self.media = list(media)
        self.events, self.log, self._load_playwright = events, log, load_playwright
        self.load_seconds = LOAD_LIMIT_SECONDS
        self.requests, self.finished = queue.Queue(), threading.Event()
        self.queued, self.loading, self.pages = collections.deque(), {}, {}
        self.edge_closed = False
        # Edge lets one program at a time use a profile: a run of the same identity
        # waits until the one before has closed its Edge.
        self.previous = _sessions_by_profile.get(profile)
        _sessions_by_profile[profile] = self

    def open(self, positions):
        """Ask for targets to be opened, from any thread."""
        self.requests.put(list(positions))

    def finish(self):
        """Close Edge, even while pages load, and end the thread."""
        self.finished.set()

    def run(self):
        if self.previous is not None:
            self.previous.join()
        if self.finished.is_set():
            return
        try:
            sync_playwright, error_type, timeout_type = self._load_playwright()
        except ImportError:
            self.events.put(("not_started", None, PLAYWRIGHT_MISSING))
            return
        try:
            with sync_playwright() as playwright:
                try:
                    context = playwright.chromium.launch_persistent_context(
                        user_data_dir=self.profile, channel="msedge", headless=False,
                        no_viewport=True)  # pages follow the window's size
                except error_type as error:
                    self.log(f"Edge could not be opened: {error}")
                    self.events.put(("not_started", None, self._launch_problem(error)))
                    return
                try:
                    self._drive(context, error_type, timeout_type)
                finally:
                    # Also after the user closed every window: the browser may live on
                    # without one and would keep the profile.
                    with contextlib.suppress(error_type):
                        context.close()
        except Exception:  # any failure must reach the user, not a console
            self.log(f"Edge stopped: {traceback.format_exc()}")
            self._end_early(EDGE_STOPPED)

    def _launch_problem(self, error):
        text = str(error)
        if "msedge" in text and "not found" in text:
            return EDGE_MISSING
        if "existing browser session" in text or "already in use" in text:
            return EDGE_IN_USE.format(identity=self.identity_name)
        return EDGE_NOT_OPENED

    def _drive(self, context, error_type, timeout_type):
        context.on("close", lambda *_: self._on_context_closed())
        # A persistent context may outlive its last window, so the pages tell
        # when the user has closed Edge: none is left.
        context.on("page", lambda page: page.on("close", lambda *_: self._on_page_closed(
            context)))
        spare = list(context.pages)  # the blank tab Edge opens with
        for page in spare:
            page.on("close", lambda *_: self._on_page_closed(context))
        while not self.finished.is_set():
            self._take_requests()
            self._start_loads(context, spare, error_type, timeout_type)
            self._pump(context, error_type, timeout_type)
            if self.edge_closed:
                self._end_early(EDGE_CLOSED)
                return
            self._report_loads()

    def _on_context_closed(self):
        self.edge_closed = True

    def _on_page_closed(self, context):
        if not context.pages:
            self.edge_closed = True

    def _take_requests(self):
        with contextlib.suppress(queue.Empty):
            while True:
                for position in self.requests.get_nowait():
                    if position not in self.queued and position not in self.loading:
                        self.queued.append(position)

    def _start_loads(self, context, spare, error_type, timeout_type):
        while self.queued and len(self.loading) < PAGES_AT_ONCE and not self.edge_closed:
            position = self.queued[0]
            url = self.urls[position]
            try:
                check_target(url)  # the stored addresses were checked, but Edge gets nothing else
                page = self._page_for(position, context, spare, error_type)
                if self.edge_closed:  # closed while the tab was asked for: it stays blank
                    return
                page.evaluate(NAVIGATE, url)
            except ValueError as error:
                self.events.put(("failed", self.queued.popleft(), str(error)))
            except error_type as error:
                # Closing Edge fails the calls made meanwhile; its events may come just after.
                self._pump(context, error_type, timeout_type)
                if self.edge_closed:
                    return
                self.log(f"{url}: {error}")
                self.events.put(("failed", self.queued.popleft(), LOAD_FAILED))
            else:
                self.queued.popleft()
                self.loading[position] = Load(time.monotonic() + self.load_seconds)

    def _page_for(self, position, context, spare, error_type):
        """The target's own tab, kept to open it again; a new one the first time."""
        page = self.pages.get(position)
        if page is not None and not page.is_closed():
            return page
        while spare and spare[-1].is_closed():
            spare.pop()
        page = spare.pop() if spare else context.new_page()
        page.on("domcontentloaded", lambda loaded: self._on_loaded(position, loaded))
        page.on("requestfailed", lambda request: self._on_request_failed(position, page, request))
        page.on("close", lambda *_: self._settle(position, ("failed", TAB_CLOSED)))
        if self.media:
            self._offer_media(position, page, error_type)
        self.pages[position] = page
        return page

    def _offer_media(self, position, page, error_type):
        """The page's first file dialog, opened by its photo button, is answered
        with the campaign's pictures and videos; any later one is Edge's own,
        for the user to choose in."""
        def answer(chooser):
            # At once: with its last listener gone Playwright stops catching the
            # page's dialogs. (page.once would leave them caught and unanswered.)
            page.remove_listener("filechooser", answer)
            files = self.media if chooser.is_multiple() else self.media[:1]
            try:
                chooser.set_files(files)
            except (error_type, OSError) as error:
                # Raised out of a listener, Playwright would throw it at the next
                # call, which then looks like Edge closing.
                self.log(f"{self.urls[position]}: the pictures were not given: {error}")
                self.events.put(("media", position, MEDIA_NOT_GIVEN))
                return
            self.events.put(("media", position, MEDIA_GIVEN.format(count=len(files))
                             if len(files) == len(self.media) else MEDIA_ONE_ONLY))
        page.on("filechooser", answer)

    def _on_loaded(self, position, page):
        if not page.url.startswith(ERROR_PAGE):  # a failure comes as requestfailed
            self._settle(position, ("opened", ""))

    def _on_request_failed(self, position, page, request):
        if request.is_navigation_request() and request.frame == page.main_frame:
            self.log(f"{request.url}: {request.failure}")
            self._settle(position, ("failed", load_failure(request.failure or "")))

    def _settle(self, position, result):
        load = self.loading.get(position)
        if load is not None and load.result is None:
            load.result = result

    def _pump(self, context, error_type, timeout_type):
        """Let Playwright deliver the browser's events for a moment."""
        try:
            context.wait_for_event("close", timeout=PUMP_MS)
        except timeout_type:
            return
        except error_type:  # the context is gone already
            pass
        self.edge_closed = True

    def _report_loads(self):
        now = time.monotonic()
        for position, load in list(self.loading.items()):
            if load.result is None and now >= load.deadline:
                load.result = ("failed", LOAD_TIMEOUT.format(seconds=self.load_seconds))
            if load.result is not None:
                del self.loading[position]
                self.events.put((load.result[0], position, load.result[1]))

    def _end_early(self, why):
        """The session is over before its targets were all opened."""
        self._take_requests()
        for position in [*self.loading, *self.queued]:
            self.events.put(("not_opened", position, NOT_OPENED_DETAIL))
        self.loading.clear()
        self.queued.clear()
        self.events.put(("closed", None, why))
