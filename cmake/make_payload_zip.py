"""Zips the payload files, in the order given, into a byte-for-byte repeatable archive.

Fixed date, attributes and compression level, no directory members and no comment,
so the same inputs always give the same archive.
"""
import pathlib
import sys
import zipfile

FIXED_DATE = (1980, 1, 1, 0, 0, 0)


def write_archive(output, members):
    """Writes (name, bytes) pairs, in the order given, as a repeatable archive."""
    with zipfile.ZipFile(output, "w") as archive:
        for name, data in members:
            member = zipfile.ZipInfo(name, date_time=FIXED_DATE)
            member.compress_type = zipfile.ZIP_DEFLATED
            member.create_system = 0
            member.external_attr = 0
            archive.writestr(member, data, compresslevel=9)


def main(output, inputs):
    write_archive(output, ((path.name, path.read_bytes()) for path in map(pathlib.Path, inputs)))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
