"""The user guide as the program shows it: its Markdown made into the page,
its table of shortcuts the one Help shows, the labels it names in bold the
window's own, and the guide's pictures written with a palette that keeps
every colour a window uses."""

import ast
import os
import pathlib
import re
import struct
import tempfile
import unittest
import zlib

from screen_images import write_indexed_png
from poster.markdown_page import page, pictures
from poster.paths import OLD_FILE_NAME
from poster.user_guide import PAGE_NAME, SOURCE_GUIDE, guide_from_markdown, write_guide
from poster.window.help_menu import SHORTCUTS


def read_indexed_png(path):
    """(palette as RGB triples, the rows of palette indices) of an 8-bit PNG."""
    with open(path, "rb") as stream:
        data = stream.read()
    chunks, at = {}, 8
    while at < len(data):
        (length,), kind = struct.unpack(">I", data[at:at + 4]), data[at + 4:at + 8]
        chunks[kind] = chunks.get(kind, b"") + data[at + 8:at + 8 + length]
        at += 12 + length
    width, height, depth, colour_type = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    assert (depth, colour_type) == (8, 3)
    raw = zlib.decompress(chunks[b"IDAT"])
    palette = [chunks[b"PLTE"][i:i + 3] for i in range(0, len(chunks[b"PLTE"]), 3)]
    rows = [raw[y * (width + 1) + 1:(y + 1) * (width + 1)] for y in range(height)]
    return palette, rows


class MarkdownPageTest(unittest.TestCase):
    # (Markdown, what its page holds)
    CASES = [
        ("## Two computers and copies", '<h2 id="two-computers-and-copies">Two computers'),
        ("Press **Save** (Ctrl+S), see [Pacing](#pacing).",
         '<p>Press <strong>Save</strong> (Ctrl+S), see <a href="#pacing">Pacing</a>.</p>'),
        ("`{name}` <b> & *you*", "<p><code>{name}</code> &lt;b&gt; &amp; <em>you</em></p>"),
        ("1. Start it.\n2. Type `Y`,\n   then Enter.",
         "<ol>\n<li>Start it.</li>\n<li>Type <code>Y</code>, then Enter.</li>\n</ol>"),
        ("- one\n  more\n- two", "<ul>\n<li>one more</li>\n<li>two</li>\n</ul>"),
        ("3. It installs:\n   - **Python**, the\n     language.\n   - Playwright\n4. Done",
         "<li>It installs:<ul><li><strong>Python</strong>, the language.</li>"
         "<li>Playwright</li></ul></li>\n<li>Done</li>"),
        ("![The panel](images/panel.png)", '<p><img src="images/panel.png" alt="The panel"></p>'),
        ("| Keys | Does |\n|---|---|\n| Ctrl+N | New |",
         "<table>\n<tr><th>Keys</th><th>Does</th></tr>\n<tr><td>Ctrl+N</td><td>New</td></tr>"),
        ("Text\n## Heading after text", '<p>Text</p>\n<h2 id="heading-after-text">'),
    ]

    def test_each_part_of_the_markdown_the_guide_uses(self):
        for markdown, expected in self.CASES:
            with self.subTest(markdown):
                self.assertIn(expected, page(markdown, "Guide"))

    def test_the_page_is_written_with_the_pictures_it_shows(self):
        with tempfile.TemporaryDirectory() as folder:
            path = write_guide(folder)
            self.assertEqual(os.path.basename(path), PAGE_NAME)
            with open(path, encoding="utf-8") as stream:
                shown = re.findall(r'<img src="([^"]+)"', stream.read())
            self.assertEqual(shown, pictures(SOURCE_GUIDE.read_text(encoding="utf-8")))
            for picture in shown:
                self.assertTrue(os.path.isfile(os.path.join(folder, picture)), picture)
        self.assertEqual(set(guide_from_markdown(SOURCE_GUIDE)), {PAGE_NAME, *shown})


class GuideShortcutsTest(unittest.TestCase):
    def test_the_guide_lists_the_shortcuts_help_shows(self):
        text = SOURCE_GUIDE.read_text(encoding="utf-8")
        section = text.split("## Keyboard shortcuts", 1)[1].split("\n## ", 1)[0]
        rows = [tuple(cell.strip() for cell in line.strip("|").split("|"))
                for line in section.splitlines() if line.startswith("| ")]
        self.assertEqual(rows[0], ("Where", "Keys", "What it does"))
        self.assertEqual(rows[1:], list(SHORTCUTS))


class GuideLabelsTest(unittest.TestCase):
    """Bold is kept for what the window shows (a button, a tab, a menu and its
    entries, a field), so that a label renamed in the program fails here
    until the guide says it as the window does."""

    @staticmethod
    def program_texts():
        """Every text of the package's sources, as Python joins it (a text in
        parts over lines is one), in lower case, & of access keys taken out;
        what an f-string fills in stands as NUL, the data file's old name aside."""
        package = pathlib.Path(__file__).resolve().parents[2] / "controller" / "poster"

        def filled(part):
            if isinstance(part, ast.Constant):
                return part.value
            named = isinstance(part.value, ast.Name) and part.value.id == "OLD_FILE_NAME"
            return OLD_FILE_NAME if named else "\0"

        texts = []
        for path in package.rglob("*.py"):
            for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
                if isinstance(node, ast.Constant) and isinstance(node.value, str):
                    texts.append(node.value)
                elif isinstance(node, ast.JoinedStr):
                    texts.append("".join(map(filled, node.values)))
        return "\n".join(texts).replace("&", "").replace("\u2026", "...").lower()

    def test_every_label_the_guide_names_in_bold_is_in_the_program(self):
        guide = " ".join(SOURCE_GUIDE.read_text(encoding="utf-8").split())
        labels = {part for bold in re.findall(r"\*\*(.+?)\*\*", guide)
                  for part in bold.split(" > ")}
        self.assertIn("Skip this time", labels)
        texts = self.program_texts()
        self.assertEqual([label for label in sorted(labels) if label.lower() not in texts], [])

    def test_the_notices_the_guide_explains_are_said_in_the_program_s_words(self):
        section = SOURCE_GUIDE.read_text(encoding="utf-8").split(
            "## What the notices mean", 1)[1].split("\n## ", 1)[0]
        notices = [line.split("|")[1].replace("(bottom line)", "") for line in
                   section.splitlines() if line.startswith("| ") and "What to do" not in line]
        self.assertGreater(len(notices), 10)
        texts = self.program_texts()
        # What the program fills in is "..." in the guide: the words around it are its own.
        unsaid = [part.strip(" ,") for notice in notices for part in notice.split("...")
                  if part.strip(" ,") and part.strip(" ,").lower() not in texts]
        self.assertEqual(unsaid, [])


class IndexedPngTest(unittest.TestCase):
    def write(self, rows):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "picture.png")
            write_indexed_png(path, len(rows[0]) // 3, len(rows), rows)
            return read_indexed_png(path)

    def test_a_window_of_few_colours_keeps_each_exactly(self):
        colours = [bytes((value, 255 - value, 40)) for value in range(0, 250, 10)]
        rows = [b"".join(colours[(x + y) % len(colours)] for x in range(30)) for y in range(7)]
        palette, indices = self.write(rows)
        self.assertEqual(len(palette), len(colours))
        self.assertEqual([b"".join(palette[i] for i in row) for row in indices], rows)

    def test_more_than_256_colours_take_the_nearest_of_the_most_used(self):
        common = [bytes((value, value, value)) for value in range(256)]
        rare = bytes((3, 2, 3))  # used once: drawn as the grey nearest to it
        rows = [b"".join(common) * 2, b"".join(common[:255]) + rare + b"".join(common)]
        palette, indices = self.write(rows)
        self.assertEqual(len(palette), 256)
        self.assertEqual(palette[indices[1][255]], bytes((3, 3, 3)))
        self.assertEqual(palette[indices[0][200]], common[200])


if __name__ == "__main__":
    unittest.main()
