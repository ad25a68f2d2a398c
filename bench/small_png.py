"""Small real PNG pictures, each different, for the benchmark's campaigns."""

import struct
import zlib

WIDTH, HEIGHT = 48, 32


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def png_bytes(number):
    """A WIDTH x HEIGHT RGB picture whose colours follow from number."""
    red, green, blue = number & 0xFF, (number >> 8) & 0xFF, (number >> 16) & 0xFF
    rows = b"".join(
        b"\0" + bytes(value for x in range(WIDTH)
                      for value in (red, (green + 7 * y) & 0xFF, (blue + 5 * x) & 0xFF))
        for y in range(HEIGHT))
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
