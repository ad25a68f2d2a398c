"""Writes the benchmark archives into a folder, the same bytes on every run.

three_5mib.zip   three members of 5 MiB each (the launcher's limit per member):
                 text-like, incompressible, and the two mixed in 32 KiB runs;
small_1000.zip   1,000 text-like members of 0.5 to 8 KiB.

Members are Deflate at zlib's default level, as common zip tools write them.
Usage: make_archives.py <folder>
"""
import itertools
import pathlib
import random
import sys
import zipfile

MEMBER_SIZE = 5 * 1024 * 1024
RUN = 32 * 1024
FIXED_DATE = (2024, 1, 1, 0, 0, 0)


def vocabulary(rng, count=4000):
    syllables = ["ka", "lo", "mi", "ren", "to", "sa", "vel", "qu", "or", "an",
                 "ti", "pe", "sh", "ul", "dra", "ne", "co", "ry", "ex", "wi"]
    return ["".join(rng.choices(syllables, k=rng.randint(1, 4))) for _ in range(count)]


def text_like(rng, words, size):
    """Prose-like lines: words in a Zipf-like mix, so Deflate gets about 3:1."""
    cumulative = list(itertools.accumulate(1.0 / rank for rank in range(1, len(words) + 1)))
    out = bytearray()
    while len(out) < size:
        line = rng.choices(words, cum_weights=cumulative, k=rng.randint(6, 16))
        out += (" ".join(line).capitalize() + rng.choice([".", ",", ";", "?"]) + "\n").encode()
    return bytes(out[:size])


def mixed(rng, words, size):
    text = text_like(rng, words, size)
    noise = rng.randbytes(size)
    return b"".join((text if (i // RUN) % 2 == 0 else noise)[i:i + RUN] for i in range(0, size, RUN))


def write(path, members):
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in members:
            member = zipfile.ZipInfo(name, date_time=FIXED_DATE)
            member.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(member, data)


def main(folder):
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    rng = random.Random(6)
    words = vocabulary(rng)
    write(folder / "three_5mib.zip", [
        ("text.txt", text_like(rng, words, MEMBER_SIZE)),
        ("random.bin", rng.randbytes(MEMBER_SIZE)),
        ("mixed.bin", mixed(rng, words, MEMBER_SIZE)),
    ])
    write(folder / "small_1000.zip", [
        (f"note-{n:04}.txt", text_like(rng, words, rng.randint(512, 8192))) for n in range(1000)
    ])


if __name__ == "__main__":
    main(sys.argv[1])
