"""The user guide's pictures, made from the real window on the bakery's
sample data: every screen the guide shows is reached, the guide shows every
picture made, and the pictures committed beside it are those, small."""

import os
import pathlib
import re
import struct
import tempfile
import unittest
import zlib
from unittest import mock

import guide_screens
from poster.user_guide import SOURCE_GUIDE
from poster.window.main_window import PosterWindow

IMAGES = SOURCE_GUIDE.parent / "images"
# The guide's pictures in all: they go into the shipped file, which the launcher takes up to
# 5 MiB of, with the program beside them.
MOST_BYTES = 3 * 1024 * 1024


def png_chunks(path):
    data = pathlib.Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    chunks, at = {}, 8
    while at < len(data):
        (length,), kind = struct.unpack(">I", data[at:at + 4]), data[at + 4:at + 8]
        chunks.setdefault(kind, b"")
        chunks[kind] += data[at + 8:at + 8 + length]
        at += 12 + length
    return chunks


def guide_pictures():
    return re.findall(r"!\[[^\]]*\]\(images/([^)]+)\)", SOURCE_GUIDE.read_text(encoding="utf-8"))


@unittest.skipIf(not os.environ.get("DISPLAY"),
                 "no X display: run this test through tests/with_display.sh")
class GuidePicturesTest(unittest.TestCase):
    def output(self):
        """The build folder, where a person can look at them, or a folder of the test's own."""
        folder = os.environ.get("CONTROLLER_TEST_OUTPUT")
        if folder:
            return os.path.join(folder, "guide-images")
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        return temp.name

    def test_every_screen_the_guide_shows_is_made_from_the_window(self):
        output = self.output()
        self.assertEqual(guide_screens.make_pictures(output), {})
        made = set(guide_screens.PICTURES)
        self.assertEqual(set(guide_pictures()), made)  # each shown, and none shown but not made
        for name in made:
            with self.subTest(name):
                chunks = png_chunks(os.path.join(output, name))
                width, height, _, colour_type = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
                self.assertEqual(colour_type, 3)  # a palette
                self.assertLessEqual(len(chunks[b"PLTE"]), 3 * 256)
                self.assertGreater(width * height, 100 * 100)
                self.assertGreater(len(zlib.decompress(chunks[b"IDAT"])), 0)

    def test_a_screen_that_cannot_be_reached_fails(self):
        # The File menu's Restore shows nothing: as if its dialog were gone.
        with tempfile.TemporaryDirectory() as output, \
                mock.patch.object(PosterWindow, "restore_backup", lambda window: None):
            failed = guide_screens.make_pictures(output, only={"restore.png", "about.png"})
            self.assertEqual(list(failed), ["restore.png"])
            self.assertIn("showed no dialog", failed["restore.png"])
            self.assertEqual(os.listdir(output), ["about.png"])


class CommittedPicturesTest(unittest.TestCase):
    def test_the_committed_pictures_are_the_ones_made_and_small(self):
        committed = {path.name: path.stat().st_size for path in IMAGES.iterdir()}
        self.assertEqual(set(committed), set(guide_screens.PICTURES))
        self.assertLess(sum(committed.values()), MOST_BYTES)
        for name in committed:
            width, height, _, colour_type = struct.unpack(
                ">IIBB", png_chunks(IMAGES / name)[b"IHDR"][:10])
            self.assertEqual(colour_type, 3, name)


if __name__ == "__main__":
    unittest.main()
