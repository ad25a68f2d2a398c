"""Small files of each format a campaign takes, made here: real PNG and GIF
pictures Tk can show, and the first bytes of the others, which are what the
program looks at."""

import os
import struct
import zlib


def png_bytes(width, height, colour=(200, 40, 40)):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))

    row = b"\0" + bytes(colour) * width  # PNG filter: none
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


# A 1x1 GIF: header, screen, a two-colour table, one image, the end.
GIF = (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
       b",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;")
SAMPLES = {  # file name: content
    "beach.png": png_bytes(300, 150),
    "logo.gif": GIF,
    "photo.jpg": b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + b"\0" * 500,
    "sticker.webp": b"RIFF\x00\x01\x00\x00WEBPVP8 " + b"\0" * 500,
    "clip.mp4": b"\x00\x00\x00\x18ftypmp42\x00\x00\x00\x00mp42isom" + b"\0" * 500,
    "phone.mov": b"\x00\x00\x00\x14ftypqt  \x00\x00\x00\x00qt  " + b"\0" * 500,
}


def write_sample(folder, name, content=None):
    """Write a sample (or content) to folder/name; return its path."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    with open(path, "wb") as stream:
        stream.write(SAMPLES[name] if content is None else content)
    return path
