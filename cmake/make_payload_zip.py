"""Zips the payload files, in the order given, into a byte-for-byte repeatable archive.

Fixed date, attributes and compression level, no directory members and no comment,
so the same inputs always give the same archive.
"""
import pathlib
import sys
import zipfile

FIXED_DATE = (1980, 1, 1, 0, 0, 0)


def main(output, inputs):
    with zipfile.ZipFile(output, "w") as archive:
        for path in map(pathlib.Path, inputs):
            member = zipfile.ZipInfo(path.name, date_time=FIXED_DATE)
            member.compress_type = zipfile.ZIP_DEFLATED
            member.create_system = 0
            member.external_attr = 0
            archive.writestr(member, path.read_bytes(), compresslevel=9)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
