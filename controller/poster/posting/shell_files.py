"""A run's pictures for composers that take no file dialog: on the Windows
clipboard as Explorer's Copy puts files there, to paste into the post, and
shown in Explorer, to drag into it."""

import ctypes
import os
import struct
import subprocess
import sys
import types

CF_HDROP = 15  # the clipboard format of a list of files
GMEM_MOVEABLE = 0x0002  # what the clipboard takes over
DROPEFFECT_COPY = 1  # pasting copies the files, never moves them
DROPFILES_SIZE = 20  # DWORD pFiles, POINT pt, BOOL fNC, BOOL fWide
WINDOWS_ONLY = ("Copying pictures to the clipboard works on Windows only; use Show pictures "
                "instead.")
CLIPBOARD_BUSY = "Another program is using the clipboard. Press Copy pictures again in a moment."
NOT_COPIED = "The pictures could not be put on the clipboard. Press Copy pictures again."


def dropfiles(paths):
    """A DROPFILES structure followed by the paths in wide characters, each
    ended by a NUL and the list by one more, as Explorer's Copy writes them."""
    header = struct.pack("<IiiII", DROPFILES_SIZE, 0, 0, 0, 1)  # the names follow; wide
    return header + "".join(f"{path}\0" for path in paths).encode("utf-16-le") + b"\0\0"


def windows_clipboard():
    """The Win32 functions the copy needs, typed so that handles and pointers
    keep their 64 bits."""
    from ctypes import wintypes
    user32 = ctypes.WinDLL("user32", use_last_error=True)
    kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)
    signatures = (
        (user32, "OpenClipboard", [wintypes.HWND], wintypes.BOOL),
        (user32, "EmptyClipboard", [], wintypes.BOOL),
        (user32, "SetClipboardData", [wintypes.UINT, wintypes.HANDLE], wintypes.HANDLE),
        (user32, "CloseClipboard", [], wintypes.BOOL),
        (user32, "RegisterClipboardFormatW", [wintypes.LPCWSTR], wintypes.UINT),
        (kernel32, "GlobalAlloc", [wintypes.UINT, ctypes.c_size_t], wintypes.HGLOBAL),
        (kernel32, "GlobalLock", [wintypes.HGLOBAL], wintypes.LPVOID),
        (kernel32, "GlobalUnlock", [wintypes.HGLOBAL], wintypes.BOOL),
        (kernel32, "GlobalFree", [wintypes.HGLOBAL], wintypes.HGLOBAL))
    api = types.SimpleNamespace()
    for library, name, arguments, result in signatures:
        function = getattr(library, name)
        function.argtypes, function.restype = arguments, result
        setattr(api, name, function)
    return api


def _global_block(api, data):
    """Moveable global memory holding data, as the clipboard takes it."""
    handle = api.GlobalAlloc(GMEM_MOVEABLE, len(data))
    pointer = handle and api.GlobalLock(handle)
    if not pointer:
        if handle:
            api.GlobalFree(handle)
        raise ValueError(NOT_COPIED)
    ctypes.memmove(pointer, data, len(data))
    api.GlobalUnlock(handle)
    return handle


def copy_files(paths, window, api=None):
    """Put the files (absolute paths) on the clipboard as Explorer's Copy
    does, so that Ctrl+V in a composer pastes them. window: the handle of a
    window of the program, which the clipboard needs as its owner."""
    if api is None:
        if sys.platform != "win32":
            raise ValueError(WINDOWS_ONLY)
        api = windows_clipboard()
    blocks = ((CF_HDROP, dropfiles(paths)),
              (api.RegisterClipboardFormatW("Preferred DropEffect"),
               struct.pack("<I", DROPEFFECT_COPY)))
    if not api.OpenClipboard(window):
        raise ValueError(CLIPBOARD_BUSY)
    try:
        if not api.EmptyClipboard():
            raise ValueError(NOT_COPIED)
        for clipboard_format, data in blocks:
            handle = _global_block(api, data)
            if not api.SetClipboardData(clipboard_format, handle):
                api.GlobalFree(handle)  # the clipboard owns only what it took
                raise ValueError(NOT_COPIED)
    finally:
        api.CloseClipboard()


def explorer_command(path):
    """Explorer's command line that opens the file's folder with it chosen;
    Explorer reads its own command line, so the path is quoted after the comma."""
    return f'explorer /select,"{path}"'


def show_files(paths):
    """Open the folder of the files, in Explorer with the first one chosen."""
    if sys.platform == "win32":
        subprocess.Popen(explorer_command(paths[0]))
    else:
        subprocess.Popen(["xdg-open", os.path.dirname(paths[0])],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
