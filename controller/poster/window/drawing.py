"""Drawings on a Canvas: sizes follow the font, so they stay readable at any scaling."""


def fitting(text, font, width, end=""):
    """How many characters of text fit in width pixels with end after them."""
    low, high = 0, len(text)
    while low < high:  # the longest start that fits
        middle = (low + high + 1) // 2
        if font.measure(text[:middle] + end) <= width:
            low = middle
        else:
            high = middle - 1
    return low


def clipped(text, font, width):
    """text as much of it fits in width pixels, with \u2026 where it is cut."""
    if font.measure(text) <= width:
        return text
    return text[:fitting(text, font, width, "\u2026")] + "\u2026"


def wrapped(text, font, width, lines):
    """text in at most `lines` lines of width pixels, broken between words
    where a word fits, and the last line clipped."""
    shown, rest = [], text
    while len(shown) < lines - 1 and font.measure(rest) > width:
        cut = max(fitting(rest, font, width), 1)
        space = rest.rfind(" ", 0, cut + 1)
        cut = space if space > 0 else cut
        shown.append(rest[:cut].rstrip())
        rest = rest[cut:].lstrip()
    return shown + [clipped(rest, font, width)]


def draw_legend(canvas, x, y, items, font):
    """Coloured squares with their names, on a line from (x, y) to the
    right; returns where the line ends."""
    size = font.metrics("linespace")
    for colour, name in items:
        canvas.create_rectangle(x, y + 2, x + size - 4, y + size - 2, fill=colour,
                                outline="#555555", tags="legend")
        canvas.create_text(x + size, y, text=name, anchor="nw", font=font, tags="legend")
        x += size + font.measure(name) + size
    return x - size
