"""Pictures and videos a campaign may carry: the formats Facebook takes from a
browser, told by a file's first bytes rather than its name, and its limits."""

import collections
import math
import os
import re
import stat

MEDIA_LIMIT = 10  # pictures and videos in one campaign
MB, GB = 1024 ** 2, 1024 ** 3
SIZE_LIMITS = {"picture": 30 * MB, "video": 4 * GB}  # what Facebook takes from a browser
LIMIT_WORDS = {"picture": "pictures up to 30 MB", "video": "videos up to 4 GB"}
# format: (kind, the extension its stored copy gets)
FORMATS = {"jpeg": ("picture", "jpg"), "png": ("picture", "png"), "gif": ("picture", "gif"),
           "webp": ("picture", "webp"), "mp4": ("video", "mp4"), "mov": ("video", "mov")}
PREVIEWED = ("png", "gif")  # what Tk 8.6 reads by itself
FORMAT_NAMES = "JPEG, PNG, GIF, WebP, MP4 or MOV"
MEDIA_PATTERNS = "*.jpg *.jpeg *.png *.gif *.webp *.mp4 *.mov"  # for the file dialog
HEAD_SIZE = 12  # bytes that tell the formats apart
MP4_BRANDS = {b"isom", b"iso2", b"iso4", b"iso5", b"iso6", b"mp41", b"mp42", b"avc1", b"M4V ",
              b"M4VP", b"dash", b"MSNV"}
# A QuickTime file from before the "ftyp" box starts with one of these boxes.
QUICKTIME_BOXES = {b"moov", b"mdat", b"wide", b"free", b"pnot"}

MediaItem = collections.namedtuple("MediaItem", "sha256 format name size")
MediaItem.__doc__ = """A picture or video of a campaign: its content's SHA-256
(hex), which names its stored copy, its format, the name it had when added
(shown to the user) and its size in bytes."""


def media_kind(item):
    return FORMATS[item.format][0]


def stored_name(item):
    """The file name of the program's copy: stored once by content."""
    return f"{item.sha256}.{FORMATS[item.format][1]}"


# What Windows takes in no file name, and a stored copy's own name.
UNSAFE_IN_NAMES = re.compile(r'[<>:"/\\|?*\x00-\x1f]')
STORED_NAME = re.compile(r"[0-9a-f]{64}\.[a-z0-9]+")


def given_name(item, number):
    """The name a file is handed on under: the base name the user chose, with
    its format's extension, or for an item from before names were kept (or
    named by its stored copy) "picture 1.jpg", "video 2.mp4" by its number."""
    extension = FORMATS[item.format][1]
    name = UNSAFE_IN_NAMES.sub("_", re.split(r"[\\/]", item.name or "")[-1]).strip(" .")
    if not name or STORED_NAME.fullmatch(name.lower()):
        return f"{media_kind(item)} {number}.{extension}"
    suffix = os.path.splitext(name)[1][1:].lower()
    return name if suffix in (extension, item.format) else f"{name}.{extension}"


def distinct_name(name, taken):
    """name, or "name (2).ext" and on, whichever taken (names in lower case,
    as Windows compares them) has not; added to taken."""
    stem, extension = os.path.splitext(name)
    chosen, number = name, 1
    while chosen.lower() in taken:
        number += 1
        chosen = f"{stem} ({number}){extension}"
    taken.add(chosen.lower())
    return chosen


def handed_names(media):
    """The names a campaign's pictures and videos are handed on under, in
    their order: given_name, made distinct, so that two files the user named
    alike both arrive."""
    taken = set()
    return [distinct_name(given_name(item, number), taken)
            for number, item in enumerate(media, 1)]


def sniff(head):
    """The format of a file from its first HEAD_SIZE bytes, or None."""
    if head.startswith(b"\xff\xd8\xff"):
        return "jpeg"
    if head.startswith(b"\x89PNG\r\n\x1a\n"):
        return "png"
    if head[:6] in (b"GIF87a", b"GIF89a"):
        return "gif"
    if head[:4] == b"RIFF" and head[8:12] == b"WEBP":
        return "webp"
    box, brand = head[4:8], head[8:12]
    if box == b"ftyp":
        return "mov" if brand == b"qt  " else "mp4" if brand in MP4_BRANDS else None
    return "mov" if box in QUICKTIME_BOXES else None


def picture_pixels(path):
    """Width times height of a PNG or GIF from its header, or None: a preview
    is made only of a picture small enough to read at once."""
    try:
        with open(path, "rb") as stream:
            head = stream.read(24)
    except OSError:
        return None
    if head.startswith(b"\x89PNG\r\n\x1a\n") and head[12:16] == b"IHDR":
        return int.from_bytes(head[16:20], "big") * int.from_bytes(head[20:24], "big")
    if head[:6] in (b"GIF87a", b"GIF89a"):
        return int.from_bytes(head[6:8], "little") * int.from_bytes(head[8:10], "little")
    return None


def shown_size(size):
    """A size in bytes as a person reads it: 850 KB, 2.4 MB, 1.2 GB; rounded
    up, so that a file over a limit never reads as the limit."""
    for unit, name in ((GB, "GB"), (MB, "MB")):
        if size >= unit:
            return f"{math.ceil(size * 10 / unit) / 10:.1f} {name}"
    return f"{math.ceil(size / 1024)} KB"


def check_media(format_name, size, name):
    """Raise ValueError, in the user's words, unless a file of this format and
    size can be posted."""
    if not size:
        raise ValueError(f"\u201c{name}\u201d is empty. Choose another file.")
    if format_name is None:
        raise ValueError(f"\u201c{name}\u201d is not a picture or video Facebook takes. "
                         f"Choose a {FORMAT_NAMES} file.")
    kind = FORMATS[format_name][0]
    if size > SIZE_LIMITS[kind]:
        raise ValueError(f"\u201c{name}\u201d is {shown_size(size)}; Facebook takes "
                         f"{LIMIT_WORDS[kind]}. Choose a smaller file.")


def read_head(stream, path):
    """The first bytes and the size of an open file, checked with check_media;
    returns (format, size)."""
    head = stream.read(HEAD_SIZE)
    size = os.fstat(stream.fileno()).st_size
    format_name = sniff(head)
    check_media(format_name, size, os.path.basename(path))
    return format_name, size


def not_a_file(path):
    return ValueError(f"\u201c{os.path.basename(path)}\u201d is not a file (a folder, a device "
                      "or a pipe, say). Choose a picture or video file.")


def open_media_file(path):
    """The file the user chose, open for reading, or ValueError saying why not.
    Only a regular file is opened: a pipe or a device would wait for a writer
    for ever, so it is told by its kind before it is opened, and opened without
    waiting in case it was swapped for one meanwhile."""
    try:
        if not stat.S_ISREG(os.stat(path).st_mode):
            raise not_a_file(path)
        stream = open(os.open(path, os.O_RDONLY | getattr(os, "O_BINARY", 0)
                              | getattr(os, "O_NONBLOCK", 0)), "rb")
    except OSError as error:
        raise ValueError(f"\u201c{os.path.basename(path)}\u201d could not be read: "
                         f"{error.strerror or error}. Check that the file is there.") from None
    if not stat.S_ISREG(os.fstat(stream.fileno()).st_mode):
        stream.close()
        raise not_a_file(path)
    return stream


def check_media_file(path):
    """(format, size) of a file the user chose, or ValueError saying why it
    cannot be used."""
    with open_media_file(path) as stream:
        return read_head(stream, path)


def check_media_list(media):
    if len(media) > MEDIA_LIMIT:
        raise ValueError(f"A campaign takes up to {MEDIA_LIMIT} pictures and videos; this "
                         f"one has {len(media)}. Remove some.")
    for item in media:
        if item.format not in FORMATS or len(item.sha256) != 64:
            raise ValueError(f"\u201c{item.name}\u201d is not a picture or video the program "
                             "keeps. Remove it and add the file again.")
