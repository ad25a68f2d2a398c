"""Which files a campaign takes: told by their first bytes, whatever their
names, within the sizes Facebook takes from a browser."""

import os
import tempfile
import unittest

import media_samples
from poster.media_formats import check_media_file, handed_names, MediaItem, shown_size, sniff


class FormatTest(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        self.temp = temp.name

    def test_formats_are_told_by_their_first_bytes(self):
        known = {name: sniff(content[:12]) for name, content in media_samples.SAMPLES.items()}
        self.assertEqual(known, {"beach.png": "png", "logo.gif": "gif", "photo.jpg": "jpeg",
                                 "sticker.webp": "webp", "clip.mp4": "mp4", "phone.mov": "mov"})
        # Near misses: other files of the same families, and text.
        for name, head in (("HEIC photo", b"\x00\x00\x00\x18ftypheic\x00\x00\x00\x00"),
                           ("M4A sound", b"\x00\x00\x00\x20ftypM4A \x00\x00\x00\x00"),
                           ("WAV sound", b"RIFF\x00\x01\x00\x00WAVEfmt "),
                           ("GIF in lower case", b"gif89a\x01\x00\x01\x00\x80\x00"),
                           ("a PNG cut short", b"\x89PNG\r\n"),
                           ("text", b"Hello, world"), ("nothing", b"")):
            with self.subTest(name):
                self.assertIsNone(sniff(head))

    def test_a_file_is_judged_by_its_content_and_refused_in_plain_words(self):
        # (file name, content or size of a sparse file, None when taken or words of the refusal)
        cases = [
            ("a PNG named .jpg", "holiday.jpg", media_samples.SAMPLES["beach.png"], None),
            ("text named .png", "notes.png", b"Shopping list: milk",
             "\u201cnotes.png\u201d is not a picture or video Facebook takes. Choose a JPEG, PNG, "
             "GIF, WebP, MP4 or MOV file."),
            ("empty", "empty.jpg", b"", "\u201cempty.jpg\u201d is empty."),
            ("a picture over 30 MB", "poster.png", 30 * 1024 ** 2 + 1,
             "\u201cposter.png\u201d is 30.1 MB; Facebook takes pictures up to 30 MB."),
            ("a picture of 30 MB", "poster.png", 30 * 1024 ** 2, None),
            ("a video over 4 GB", "film.mp4", 4 * 1024 ** 3 + 1,
             "\u201cfilm.mp4\u201d is 4.1 GB; Facebook takes videos up to 4 GB."),
            ("not there", None, None, "\u201cgone.mov\u201d could not be read"),
        ]
        heads = {"poster.png": media_samples.SAMPLES["beach.png"],
                 "film.mp4": media_samples.SAMPLES["clip.mp4"]}
        for why, name, content, refusal in cases:
            with self.subTest(why):
                path = os.path.join(self.temp, name or "gone.mov")
                if isinstance(content, int):  # sparse: no disk is used
                    with open(path, "wb") as stream:
                        stream.write(heads[name])
                        stream.truncate(content)
                elif content is not None:
                    media_samples.write_sample(self.temp, name, content)
                if refusal is None:
                    self.assertEqual(check_media_file(path)[0], "png")
                    continue
                with self.assertRaises(ValueError) as refused:
                    check_media_file(path)
                self.assertIn(refusal, str(refused.exception))

    def test_sizes_read_as_a_person_reads_them(self):
        self.assertEqual([shown_size(size) for size in (0, 300, 850 * 1024, 2_500_000,
                                                        3 * 1024 ** 3)],
                         ["0 KB", "1 KB", "850 KB", "2.4 MB", "3.0 GB"])



class HandedNamesTest(unittest.TestCase):
    def test_files_are_handed_on_under_the_users_names_made_distinct(self):
        digest = "0096da" + "0" * 54 + "07d0"
        cases = (  # (format, name kept), and the name handed on
            (("mp4", "Our new shop.mp4"), "Our new shop.mp4"),
            (("jpeg", "Beach.JPEG"), "Beach.JPEG"),
            (("png", "beach.png"), "beach.png"),
            (("png", "Beach.png"), "Beach (2).png"),  # Windows tells no case apart
            (("png", f"{digest}.png"), "picture 5.png"),  # named by a stored copy
            (("mov", ""), "video 6.mov"),  # from before names were kept
            (("jpeg", "holiday"), "holiday.jpg"),
            (("gif", 'C:\\Users\\Ann\\a:b?.gif'), "a_b_.gif"),
            (("webp", "sticker.png"), "sticker.png.webp"),
            (("png", "beach (2).png"), "beach (2) (2).png"),
        )
        media = [MediaItem(digest, format_name, name, 1) for (format_name, name), _ in cases]
        self.assertEqual(handed_names(media), [handed for _, handed in cases])
        self.assertEqual(handed_names([MediaItem(digest, "png", "beach.png", 1)]), ["beach.png"])


if __name__ == "__main__":
    unittest.main()
