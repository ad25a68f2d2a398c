"""Writes a small seed corpus for the extraction fuzzer: honest archives in each form the
reader accepts (Deflate, Stored, zip64 records, data descriptors, a comment, no members)."""
import io
import pathlib
import sys
import zipfile


class Unseekable(io.RawIOBase):
    """Makes zipfile stream its members with data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, chunk):
        self.data += chunk
        return len(chunk)


def archive(members, method=zipfile.ZIP_DEFLATED, zip64=False, comment=b""):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method, allowZip64=True) as out:
        out.comment = comment
        for name, data in members:
            info = zipfile.ZipInfo(name)
            info.compress_type = method
            with out.open(info, "w", force_zip64=zip64) as member:
                member.write(data)
    return buffer.getvalue()


def streamed(members):
    stream = Unseekable()
    with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as out:
        for name, data in members:
            out.writestr(name, data)
    return bytes(stream.data)


MEMBERS = [("a.txt", b"hello " * 50), ("b.ps1", b"\xef\xbb\xbfWrite-Host 'x'\n")]

SEEDS = {
    "deflate": archive(MEMBERS),
    "stored": archive(MEMBERS, zipfile.ZIP_STORED),
    "zip64": archive(MEMBERS, zip64=True),
    "descriptors": streamed(MEMBERS),
    "comment": archive(MEMBERS, comment=b"a comment"),
    "empty": archive([]),
    "zeros": archive([("z.bin", bytes(200000))]),
}

if __name__ == "__main__":
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (folder / name).write_bytes(data)
