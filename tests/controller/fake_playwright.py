"""A stand-in for playwright.sync_api: the calls the controller makes, with
Playwright's shapes and error types. `install()` puts it in sys.modules; the
`browser` settings play Edge and the user."""

import sys
import threading
import types
from importlib.machinery import ModuleSpec
from unittest import mock

CLOSED = "Target page, context or browser has been closed"


class Error(Exception):
    pass


class TimeoutError(Error):  # Playwright's own name, shadowing the builtin as it does
    pass


class Browser:
    """What Edge and the user do: launch_error, failing {url: message},
    close_after (the user closes Edge once that many targets were loaded) and
    close_on_wait (the user closes Edge when the program waits)."""

    def __init__(self, launch_error=None, failing=None, close_after=None, close_on_wait=False):
        self.launch_error, self.failing = launch_error, failing or {}
        self.close_after, self.close_on_wait = close_after, close_on_wait
        self.launches, self.loaded, self.stopped = [], [], threading.Event()
        self.context = None


class Page:
    def __init__(self, context):
        self.context = context

    def goto(self, url, wait_until=None, timeout=None):
        self.context.check_open()
        browser = self.context.browser
        if url in browser.failing:
            raise Error(browser.failing[url])
        browser.loaded.append((url, wait_until))
        if browser.close_after == len(browser.loaded):
            self.context.closed_by_user = True  # Playwright tells of it on a later call


class BrowserContext:
    def __init__(self, browser):
        self.browser, self.handlers = browser, {}
        self.closed_by_user = self.closed = False
        self.pages = [Page(self)]  # the blank tab Edge opens with

    def check_open(self):
        if self.closed_by_user and not self.closed:
            self.closed = True
            for handler in self.handlers.get("close", []):
                handler(self)
        if self.closed:
            raise Error(CLOSED)

    def new_page(self):
        self.check_open()
        page = Page(self)
        self.pages.append(page)
        return page

    def on(self, event, handler):
        self.handlers.setdefault(event, []).append(handler)

    def wait_for_event(self, event, timeout=30000):
        assert event == "close"
        if self.browser.close_on_wait:
            self.closed_by_user = True
        if self.closed_by_user:
            try:
                self.check_open()
            except Error:
                return self
        self.browser.stopped.wait(0.01)
        raise TimeoutError(f'Timeout {timeout}ms exceeded while waiting for event "{event}"')

    def close(self):
        self.closed = True
        for handler in self.handlers.get("close", []):
            handler(self)


def install(browser):
    """Patch sys.modules so that `from playwright.sync_api import ...` gets this
    stand-in driving `browser`; returns the patch, to use with `with`."""

    class Chromium:
        def launch_persistent_context(self, user_data_dir, **options):
            browser.launches.append(dict(options, user_data_dir=user_data_dir))
            if browser.launch_error:
                raise browser.launch_error
            browser.context = BrowserContext(browser)
            return browser.context

    class PlaywrightContextManager:
        def __enter__(self):
            return types.SimpleNamespace(chromium=Chromium())

        def __exit__(self, *exc):
            browser.stopped.set()

    sync_api = types.ModuleType("playwright.sync_api")
    sync_api.Error, sync_api.TimeoutError = Error, TimeoutError
    sync_api.sync_playwright = PlaywrightContextManager
    package = types.ModuleType("playwright")
    package.__spec__ = ModuleSpec("playwright", None, is_package=True)
    package.sync_api = sync_api
    return mock.patch.dict(sys.modules, {"playwright": package, "playwright.sync_api": sync_api})
