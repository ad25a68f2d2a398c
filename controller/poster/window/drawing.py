"""Drawings on a Canvas: sizes follow the font, so they stay readable at any scaling."""

# Drawings on a Canvas: sizes follow the font, so they stay readable at any scaling.

def clipped(text, font, width):
    """text as much of it fits in width pixels, with \u2026 where it is cut."""
    if font.measure(text) <= width:
        return text
    low, high = 0, len(text)
    while low < high:  # the longest start that fits with the ellipsis
        middle = (low + high + 1) // 2
        if font.measure(text[:middle] + "\u2026") <= width:
            low = middle
        else:
            high = middle - 1
    return text[:low] + "\u2026"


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
