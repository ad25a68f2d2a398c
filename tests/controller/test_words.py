"""The program's words: "1 picture", "2 pictures", never "picture(s)"; and
Playwright named only where the user must install it."""

import ast
import pathlib
import tempfile
import unittest

from poster.words import counted, them

PACKAGE = pathlib.Path(__file__).resolve().parents[2] / "controller" / "poster"


def docstrings(tree):
    """The string constants that are docstrings, not text the user reads."""
    for node in ast.walk(tree):
        if isinstance(node, (ast.Module, ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)):
            first = node.body[0] if node.body else None
            if isinstance(first, ast.Expr) and isinstance(first.value, ast.Constant):
                yield first.value


def string_literals(path):
    """(line, text) of every string literal of a module but its docstrings,
    the parts of f-strings included."""
    tree = ast.parse(path.read_text(encoding="utf-8"))
    skipped = {id(node) for node in docstrings(tree)}
    return [(node.lineno, node.value) for node in ast.walk(tree)
            if isinstance(node, ast.Constant) and isinstance(node.value, str)
            and id(node) not in skipped]


class CountedTest(unittest.TestCase):
    def test_one_or_many_with_thousands_grouped(self):
        for number, expected in ((0, "0 pictures"), (1, "1 picture"), (2, "2 pictures"),
                                 (1000, "1,000 pictures"), (0.5, "0.5 pictures")):
            with self.subTest(number):
                self.assertEqual(counted(number, "picture", "pictures"), expected)

    def test_what_stands_for_a_count_is_it_for_one(self):
        self.assertEqual([them(number) for number in (0, 1, 2, 1000)],
                         ["them", "it", "them", "them"])

    def test_no_text_of_the_package_counts_with_a_plural_in_brackets(self):
        found = [f"{path.relative_to(PACKAGE)}:{line}: {text!r}"
                 for path in sorted(PACKAGE.rglob("*.py"))
                 for line, text in string_literals(path) if "(s)" in text]
        self.assertEqual(found, [])

    def test_playwright_is_named_only_where_the_user_must_install_it(self):
        found = [f"{path.relative_to(PACKAGE)}:{line}: {text!r}"
                 for path in sorted(PACKAGE.rglob("*.py"))
                 for line, text in string_literals(path)
                 if "Playwright" in text and "install Playwright" not in text]
        self.assertEqual(found, [])

    def test_the_scan_finds_a_plural_in_brackets_in_an_f_string(self):
        with tempfile.TemporaryDirectory() as folder:
            scanned = pathlib.Path(folder) / "sample.py"
            scanned.write_text('"""Shows (s) in a docstring."""\nNOTE = f"{3} row(s) left"\n',
                               encoding="utf-8")
            self.assertEqual([text for _, text in string_literals(scanned) if "(s)" in text],
                             [" row(s) left"])


if __name__ == "__main__":
    unittest.main()
