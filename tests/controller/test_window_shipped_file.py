"""The shipped file: built from the package as the launcher carries it, and
started as the desktop shortcut starts it, `python <file>`, on a private display."""

import ctypes
import ctypes.util
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import unittest

from poster.paths import APP_NAME, LOG_FILE_NAME
from poster.store.backups import list_backups
from poster.store.store import Store

ROOT = pathlib.Path(__file__).resolve().parents[2]
TARGETS = ["https://www.facebook.com/QuorvantaShop"]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


def ask_to_close(window_id):
    """What a window manager sends when the user clicks the close box:
    WM_DELETE_WINDOW, which the program answers as its own closing."""
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    event = XEvent()
    event.xclient.type, event.xclient.format = 33, 32  # ClientMessage, 32-bit data
    event.xclient.window = window_id
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", False)
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", False)
    x11.XSendEvent(display, window_id, False, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


@unittest.skipIf(not os.environ.get("DISPLAY"),
                 "no X display: run this test through tests/with_display.sh")
class ShippedFileTest(unittest.TestCase):
    def test_the_built_file_starts_on_its_data_and_closes_as_the_user_closes_it(self):
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        app = os.path.join(temp.name, "Social_Media_Manager_Standalone.pyw")
        subprocess.run([sys.executable, "-B", ROOT / "cmake" / "make_controller_app.py", app,
                        ROOT / "controller" / "poster"], check=True)
        folder = os.path.join(temp.name, "home", "Documents", APP_NAME)
        store, _, _ = Store.open(folder)
        store.add_campaign("Spring sale", "Text", TARGETS, None)
        store.close()
        # Nothing of the source tree: all the program needs is in the file.
        environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
        environment.update(HOME=os.path.join(temp.name, "home"),
                           LOCALAPPDATA=os.path.join(temp.name, "local"))
        program = subprocess.Popen([sys.executable, app], cwd=temp.name, env=environment,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(program.kill)
        window_id = self.wait_for_window(program)
        ask_to_close(window_id)
        output, errors = program.communicate(timeout=60)
        self.assertEqual((program.returncode, output, errors), (0, "", ""))
        self.assertFalse(os.path.exists(os.path.join(folder, LOG_FILE_NAME)))
        # The backup taken on closing holds the data the window had open.
        counts = [backup.campaigns for backup in list_backups(folder)]
        self.assertTrue(counts)
        self.assertEqual(set(counts), {1})

    def wait_for_window(self, program):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            self.assertIsNone(program.poll(), "the program ended without a window")
            found = subprocess.run(["xdotool", "search", "--name", f"^{APP_NAME}$"],
                                   capture_output=True, text=True).stdout.split()
            if found:
                return int(found[0])
            time.sleep(0.2)
        self.fail("no window appeared")


if __name__ == "__main__":
    unittest.main()
