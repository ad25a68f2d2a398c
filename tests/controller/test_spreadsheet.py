"""Report files opened in a spreadsheet: no cell runs as a formula."""

import csv
import os
import tempfile
import unittest

from poster.reports import export_csv, REPORT_COLUMNS, spreadsheet_safe


# (cell, as the spreadsheet gets it)
CELLS = [
    ('=HYPERLINK("https://example.org/","Click")', '\'=HYPERLINK("https://example.org/","Click")'),
    ("+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"),
    ("-2+3", "'-2+3"),
    ("@SUM(A1:A9)", "'@SUM(A1:A9)"),
    ("\t=1+1", "'\t=1+1"),
    ("\r=1+1", "'\r=1+1"),
    ("Sale = 20 % off", "Sale = 20 % off"),  # = later in the cell is plain text
    ("https://www.facebook.com/profile.php?id=-1", "https://www.facebook.com/profile.php?id=-1"),
    ("'quoted", "'quoted"),
    ("", ""),
]


class SpreadsheetTest(unittest.TestCase):
    def test_cells_that_start_like_a_formula_are_written_as_text(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = os.path.join(folder.name, "history.csv")
        # A generator: the rows are written as they come, never all held at once.
        export_csv(path, ((cell,) * len(REPORT_COLUMNS) for cell, _ in CELLS))
        with open(path, newline="", encoding="utf-8-sig") as stream:
            read = list(csv.reader(stream))
        self.assertEqual(read[0], list(REPORT_COLUMNS))
        for (cell, expected), row in zip(CELLS, read[1:], strict=True):
            with self.subTest(cell=cell):
                self.assertEqual(row, [expected] * len(REPORT_COLUMNS))

    def test_values_that_are_not_text_stay_as_they_are(self):
        for value in (-5, 3.5, None):
            with self.subTest(value=value):
                self.assertIs(spreadsheet_safe(value), value)


if __name__ == "__main__":
    unittest.main()
