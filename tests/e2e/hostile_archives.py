"""Writes the damaged and hostile payload archives that end-to-end launchers are built around.

Each archive starts as an honest one from zipfile; the damage is then patched into named
header fields, so every case says exactly what is wrong with it.
Usage: hostile_archives.py <output folder>  (writes <case>.zip for every case below)
"""
import io
import pathlib
import struct
import sys
import zipfile

CENTRAL_SIGNATURE = b"PK\x01\x02"
# Field offsets inside a central directory record and a local file header.
CENTRAL_METHOD, CENTRAL_CRC, CENTRAL_SIZE, CENTRAL_LOCAL_OFFSET = 10, 16, 24, 42
LOCAL_METHOD, LOCAL_CRC = 8, 14


def honest(members):
    """members: (name, bytes) pairs, Deflate, in order."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in members:
            archive.writestr(name, data)
    return bytearray(buffer.getvalue())


def central_record(archive, index):
    directory_offset = struct.unpack_from("<I", archive, len(archive) - 22 + 16)[0]
    offset = directory_offset
    for _ in range(index):
        assert archive[offset:offset + 4] == CENTRAL_SIGNATURE
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", archive, offset + 28)
        offset += 46 + name_length + extra_length + comment_length
    return offset


def patch(archive, index, central_field, local_field, fmt, value):
    """Sets one field of member `index` in its central record and, if given, its local header."""
    record = central_record(archive, index)
    struct.pack_into(fmt, archive, record + central_field, value)
    if local_field is not None:
        local = struct.unpack_from("<I", archive, record + CENTRAL_LOCAL_OFFSET)[0]
        struct.pack_into(fmt, archive, local + local_field, value)
    return archive


def renamed(archive, placeholder, name):
    """zipfile cuts names at a NUL, so such a name is patched in over a placeholder of its length."""
    assert len(placeholder) == len(name) and archive.count(placeholder) == 2  # local and central
    return bytearray(archive.replace(placeholder, name))


FIRST = ("first.txt", b"written before the bad member\n")

CASES = {
    "escape": honest([FIRST, ("../evil.txt", b"must never be written\n")]),
    "checksum": patch(honest([FIRST, ("damaged.txt", b"data whose checksum lies\n")]),
                      1, CENTRAL_CRC, LOCAL_CRC, "<I", 0x12345678),
    "method": patch(honest([FIRST, ("odd.bin", b"compressed some other way\n")]),
                    1, CENTRAL_METHOD, LOCAL_METHOD, "<H", 12),
    "oversize": patch(honest([FIRST, ("big.bin", b"small, but declared too large\n")]),
                      1, CENTRAL_SIZE, None, "<I", 5242881),
    "truncated": honest([FIRST])[:-5],
    "nul": renamed(honest([FIRST, ("INSTALL_SOCIAL_POSTER.ps1_x", b"Write-Host 'replaced'\n")]),
                   b"INSTALL_SOCIAL_POSTER.ps1_x", b"INSTALL_SOCIAL_POSTER.ps1\x00x"),
    "device": honest([FIRST, ("CON.txt", b"for the console device\n")]),
    "control": honest([FIRST, ("tab\there.txt", b"a control character in the name\n")]),
    "stream": honest([FIRST, ("first.txt:hidden", b"an alternate data stream\n")]),
    "trailing_dot": honest([FIRST, ("INSTALL_SOCIAL_POSTER.ps1.", b"Write-Host 'replaced'\n")]),
    "trailing_blank": honest([FIRST, ("INSTALL_SOCIAL_POSTER.ps1 ", b"Write-Host 'replaced'\n")]),
}


def main(output):
    folder = pathlib.Path(output)
    folder.mkdir(parents=True, exist_ok=True)
    for name, archive in CASES.items():
        (folder / f"{name}.zip").write_bytes(bytes(archive))


if __name__ == "__main__":
    main(sys.argv[1])
