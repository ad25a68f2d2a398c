"""Window sizes that fit the screen's work area at any scaling."""

import sys


# Window sizes in pixels at 96 dots per inch, scaled to the screen.
MIN_SIZE, WINDOW_SIZE = (820, 560), (980, 680)
PANEL_MIN_SIZE = (480, 300)
FRAME_SIZE = (16, 70)  # what a window has beside its inside: borders, title bar, menu bar
PANEL_ALLOWANCE = 48  # room left for a taskbar or panel where the system does not say


def work_area(root, scale):
    """The part of the screen a window may use, as (left, top, width, height):
    on Windows the screen less the taskbar, elsewhere less room for a panel."""
    if sys.platform == "win32":
        try:
            import ctypes
            import ctypes.wintypes
            area = ctypes.wintypes.RECT()
            if ctypes.windll.user32.SystemParametersInfoW(0x30, 0, ctypes.byref(area), 0):
                return area.left, area.top, area.right - area.left, area.bottom - area.top
        except (AttributeError, OSError, ValueError):  # SPI_GETWORKAREA is 0x30
            pass
    return (0, 0, root.winfo_screenwidth(),
            root.winfo_screenheight() - round(PANEL_ALLOWANCE * scale))


def fit_window(top, scale, least, wanted):
    """Give a window its minimum and first size, both in pixels at 96 dots per
    inch scaled to the screen, but never more than the work area holds with
    the window's frame, and place it inside that area; return the minimum."""
    left, top_edge, width, height = work_area(top, scale)
    room = [space - round(frame * scale) for space, frame in zip((width, height), FRAME_SIZE)]
    minimum = [min(round(length * scale), space) for length, space in zip(least, room)]
    size = [min(max(low, round(length * scale)), space)
            for low, length, space in zip(minimum, wanted, room)]
    top.minsize(*minimum)
    # An explicit size: the window no longer grows with what it shows.
    top.geometry(f"{size[0]}x{size[1]}+{left + (room[0] - size[0]) // 2}"
                 f"+{top_edge + (room[1] - size[1]) // 2}")
    return minimum
