"""Runs the program: `python -m poster` from the source, and the shipped file,
whose own __main__ runs this one.

The version is checked before anything else of the program is imported: its
modules use what older Pythons cannot even read, and pythonw shows no
traceback, so this file is kept to what any Python 3 can run."""

import sys

NEEDED = (3, 11)


def refuse_old_python():
    """Says in a box which Python the program needs, and which one started it."""
    text = ("Quorvanta Social Media Poster needs Python %d.%d or later, but it was started "
            "with Python %d.%d.%d (%s).\n\nRun the installer again: it installs a current "
            "Python and makes the desktop shortcut start that one."
            % (NEEDED + tuple(sys.version_info[:3]) + (sys.executable,)))
    try:
        import tkinter
        from tkinter import messagebox
        root = tkinter.Tk()
        root.withdraw()
        messagebox.showerror("Quorvanta Social Media Poster", text, parent=root)
        root.destroy()
    except Exception:  # no display, no Tk: the console, if any, is all there is
        sys.stderr.write(text + "\n")
    sys.exit(1)


if tuple(sys.version_info[:2]) < NEEDED:
    refuse_old_python()

from poster.start import main  # noqa: E402  (only once the version is known to do)

main()
