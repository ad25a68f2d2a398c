"""A run's pictures on the Windows clipboard as Explorer's Copy puts files
there, and shown in Explorer. The clipboard's functions are played by a
stand-in that keeps real memory and fails as Windows does."""

import ctypes
import struct
import sys
import unittest
from unittest import mock

from poster.posting import shell_files
from poster.posting.shell_files import (
    CF_HDROP, CLIPBOARD_BUSY, copy_files, dropfiles, explorer_command, GMEM_MOVEABLE,
    NOT_COPIED, WINDOWS_ONLY)

PATHS = [r"C:\Users\Ann Lee\Documents\Quorvanta Social Media Poster\media\ab12.jpg",
         "C:\\Users\\Ann Lee\\Documents\\Quorvanta Social Media Poster\\media\\\u00e9t\u00e9.mp4"]
WINDOW = 0x30A42


class Clipboard:
    """user32's clipboard and kernel32's global memory as the copy uses them.
    The memory is real: what the copy wrote is read back from it. As in
    Windows, a clipboard opened without an owner window takes no data, and
    one that another program holds does not open."""

    def __init__(self, busy=False, refuse=False):
        self.busy, self.refuse = busy, refuse
        self.blocks, self.freed, self.data, self.formats = {}, [], {}, {}
        self.open, self.owner = False, None

    def GlobalAlloc(self, flags, size):
        assert flags & GMEM_MOVEABLE, "the clipboard takes moveable memory only"
        block = ctypes.create_string_buffer(size)
        self.blocks[ctypes.addressof(block)] = block
        return ctypes.addressof(block)

    def GlobalLock(self, handle):
        return handle

    def GlobalUnlock(self, handle):
        return 1

    def GlobalFree(self, handle):
        self.freed.append(handle)

    def RegisterClipboardFormatW(self, name):
        return self.formats.setdefault(name, 0xC000 + len(self.formats))

    def OpenClipboard(self, window):
        if self.busy:
            return 0
        self.open, self.owner = True, window
        return 1

    def EmptyClipboard(self):
        assert self.open
        self.data.clear()
        return 1

    def SetClipboardData(self, clipboard_format, handle):
        if self.refuse or not self.open or not self.owner:
            return None
        self.data[clipboard_format] = self.blocks[handle].raw
        return handle

    def CloseClipboard(self):
        assert self.open, "closed without being opened"
        self.open = False
        return 1


class ClipboardTest(unittest.TestCase):
    def test_the_files_are_on_the_clipboard_as_explorer_copies_them(self):
        clipboard = Clipboard()
        copy_files(PATHS, WINDOW, clipboard)
        self.assertFalse(clipboard.open)  # closed again, for other programs
        effect = clipboard.formats["Preferred DropEffect"]
        self.assertEqual(set(clipboard.data), {CF_HDROP, effect})
        self.assertEqual(struct.unpack("<I", clipboard.data[effect]), (1,))  # copy, not move
        data = clipboard.data[CF_HDROP]
        offset, x, y, non_client, wide = struct.unpack("<IiiII", data[:20])
        self.assertEqual((offset, x, y, non_client, wide), (20, 0, 0, 0, 1))
        names = data[offset:].decode("utf-16-le")
        self.assertEqual(names, "\0".join(PATHS) + "\0\0")  # each ended, and the list
        self.assertEqual(data, dropfiles(PATHS))
        self.assertEqual(clipboard.freed, [])  # what the clipboard took is its own

    def test_a_clipboard_that_cannot_be_had_says_so_and_keeps_nothing(self):
        for why, clipboard, window, words in (
                ("another program holds it", Clipboard(busy=True), WINDOW, CLIPBOARD_BUSY),
                ("no owner window", Clipboard(), None, NOT_COPIED),
                ("the data refused", Clipboard(refuse=True), WINDOW, NOT_COPIED)):
            with self.subTest(why):
                with self.assertRaises(ValueError) as refused:
                    copy_files(PATHS, window, clipboard)
                self.assertEqual(str(refused.exception), words)
                self.assertFalse(clipboard.open)
                self.assertEqual(clipboard.data, {})
                self.assertEqual(clipboard.freed, list(clipboard.blocks))  # nothing leaks

    def test_elsewhere_than_windows_it_says_it_is_for_windows(self):
        with mock.patch.object(sys, "platform", "linux"):
            with self.assertRaises(ValueError) as refused:
                copy_files(PATHS, WINDOW)
        self.assertEqual(str(refused.exception), WINDOWS_ONLY)


class ExplorerTest(unittest.TestCase):
    def test_explorer_opens_the_folder_with_the_first_file_chosen(self):
        self.assertEqual(explorer_command(PATHS[0]),
                         'explorer /select,"C:\\Users\\Ann Lee\\Documents\\Quorvanta Social '
                         'Media Poster\\media\\ab12.jpg"')
        with mock.patch.object(sys, "platform", "win32"), \
                mock.patch.object(shell_files.subprocess, "Popen") as started:
            shell_files.show_files(PATHS)
        started.assert_called_once_with(explorer_command(PATHS[0]))


if __name__ == "__main__":
    unittest.main()
