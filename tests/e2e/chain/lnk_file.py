"""Reads the fields of a Windows shortcut (.lnk) file that an installer sets, from its bytes."""
import struct

HEADER_SIZE = 0x4C
HAS_TARGET_ID_LIST = 0x01
HAS_LINK_INFO = 0x02
IS_UNICODE = 0x80
# The optional strings, in the order they follow each other in the file.
STRING_FLAGS = (("description", 0x04), ("relative_path", 0x08), ("working_folder", 0x10),
                ("arguments", 0x20), ("icon_location", 0x40))


class Shortcut:
    def __init__(self, target, strings, hot_key):
        self.target = target
        self.description = strings.get("description")
        self.working_folder = strings.get("working_folder")
        self.arguments = strings.get("arguments")
        self.icon_location = strings.get("icon_location")
        self.hot_key = hot_key


def _target_from_link_info(data, start):
    """LocalBasePath: Wine writes it, in the ANSI code page, and no Unicode form beside it."""
    base_offset, = struct.unpack_from("<I", data, start + 16)
    end = data.index(b"\0", start + base_offset)
    # The ANSI code page of a Western Windows.
    return data[start + base_offset:end].decode("cp1252")


def read(path):
    data = path.read_bytes()
    if struct.unpack_from("<I", data, 0)[0] != HEADER_SIZE:
        raise ValueError(f"{path}: not a shortcut file")
    flags, = struct.unpack_from("<I", data, 20)
    if not flags & IS_UNICODE:
        raise ValueError(f"{path}: strings not in UTF-16")
    hot_key, = struct.unpack_from("<H", data, 64)
    offset = HEADER_SIZE
    if flags & HAS_TARGET_ID_LIST:
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    target = None
    if flags & HAS_LINK_INFO:
        target = _target_from_link_info(data, offset)
        offset += struct.unpack_from("<I", data, offset)[0]
    strings = {}
    for name, flag in STRING_FLAGS:
        if not flags & flag:
            continue
        count, = struct.unpack_from("<H", data, offset)
        offset += 2
        text = data[offset:offset + 2 * count].decode("utf-16-le")
        offset += 2 * count
        # Wine counts a terminating NUL in each string's length.
        strings[name] = text.rstrip("\0")
    return Shortcut(target, strings, hot_key)
