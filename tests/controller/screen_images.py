"""Pictures of the screen: what xwd saves (the X11 dump: a header, a colour
map, then the pixels) read into RGB rows, and PNG files written from them,
true colour for the tests' own screenshots or with a palette of at most 256
colours for the user guide, where a window's few colours make small files."""

import collections
import struct
import subprocess
import zlib

PALETTE_SIZE = 256


def xwd_to_rgb(xwd):
    """The 32-bit TrueColor image that xwd saved, as (width, height, RGB rows)."""
    fields = struct.unpack(">25I", xwd[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, colours = fields[14:17], fields[19]
    assert bits_per_pixel == 32, "xwd of a 24-bit display"
    start = header_size + 12 * colours
    pixel = struct.Struct("<I" if byte_order == 0 else ">I")
    shifts = [(mask & -mask).bit_length() - 1 for mask in masks]
    rows = []
    for y in range(height):
        line = xwd[start + y * bytes_per_line:start + y * bytes_per_line + 4 * width]
        rows.append(bytes(channel for (value,) in pixel.iter_unpack(line)
                          for channel in ((value & mask) >> shift
                                          for mask, shift in zip(masks, shifts))))
    return width, height, rows


def screen_rows(root):
    """What the screen of root's display shows now, as (width, height, RGB rows)."""
    xwd = subprocess.run(["xwd", "-root", "-silent", "-display", root.winfo_screen()],
                         check=True, capture_output=True).stdout
    return xwd_to_rgb(xwd)


def window_rows(top):
    """What a toplevel window shows now, its menu bar included, as (width,
    height, RGB rows): cut from the screen, where Tk puts the menu bar above
    the window inside a frame of its own."""
    top.update()
    _, _, rows = screen_rows(top)
    left, upper = top.winfo_rootx(), top.winfo_rooty()
    # The menu bar shown is Tk's own copy of the window's menu, which Python never sees.
    bars = [bar for bar in map(str, top.tk.call("winfo", "children", top))
            if "#" in bar.rpartition(".")[2] and top.tk.call("winfo", "ismapped", bar)]
    upper = min([upper] + [top.tk.call("winfo", "rooty", bar) for bar in bars])
    right, lower = left + top.winfo_width(), top.winfo_rooty() + top.winfo_height()
    return right - left, lower - upper, [row[3 * left:3 * right] for row in rows[upper:lower]]


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def _png(header, extra, raw):
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + extra
            + _chunk(b"IDAT", zlib.compress(raw, 9)) + _chunk(b"IEND", b""))


def write_png(path, width, height, rows):
    """A true-colour PNG of RGB rows."""
    raw = b"".join(b"\0" + row for row in rows)  # PNG filter: none
    with open(path, "wb") as stream:
        stream.write(_png(struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0), b"", raw))


def palette_for(rows):
    """The colours to draw rows with, at most 256 (the most used ones), and
    each colour's index in them: a colour left out takes its nearest."""
    counts = collections.Counter(
        row[x:x + 3] for row in rows for x in range(0, len(row), 3))
    palette = [colour for colour, _ in counts.most_common(PALETTE_SIZE)]
    index = {colour: place for place, colour in enumerate(palette)}
    for colour in counts:
        if colour not in index:
            index[colour] = min(range(len(palette)), key=lambda place: sum(
                (a - b) ** 2 for a, b in zip(colour, palette[place])))
    return palette, index


def write_indexed_png(path, width, height, rows):
    """A PNG of RGB rows drawn with a palette of at most 256 colours."""
    palette, index = palette_for(rows)
    # PNG filter: none, as suits a palette.
    raw = b"".join(b"\0" + bytes(index[row[x:x + 3]] for x in range(0, len(row), 3))
                   for row in rows)
    with open(path, "wb") as stream:
        stream.write(_png(struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0),
                          _chunk(b"PLTE", b"".join(palette)), raw))
