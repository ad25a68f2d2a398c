"""Campaigns to and from a spreadsheet (CSV): what is exported imports back
to the same campaigns, and a file's bad rows are shown and never saved."""

import os
import tempfile
import unittest

from poster.reports import spreadsheet_safe
from poster.sheets import (
    export_campaigns, import_campaign_rows, plain_cell, review_campaign_sheet, sheet_cell)
from poster.store.store import Store


TARGETS = ["https://www.facebook.com/QuorvantaShop", "https://www.facebook.com/groups/123/"]
# (title, message, identity): every cell a spreadsheet or a CSV reader could get wrong.
CAMPAIGNS = [
    ("Sale, 20 % off", 'She said "now"; then, quietly, "go".\nSecond line\r\nThird', "Shop"),
    ("Frühling \U0001F338\U0001F600", "Emoji \U0001F44D and \u00e9 composed", "Caf\u00e9"),
    ("\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
     "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd \u200f(RTL)", ""),
    ("=HYPERLINK(\"https://example.org\")", "-20 % on everything", "Shop"),
    ("'quoted title", "+49 30 123456", "@team"),
    ("''two", "\t=1+1", "Shop"),
    ("@SUM(A1)", "\r=1+1", ""),
]


class SheetTestCase(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        self.temp = temp.name
        self.store = self.open_store("data")

    def open_store(self, name):
        store, _, _ = Store.open(os.path.join(self.temp, name))
        self.addCleanup(store.close)
        return store

    def write(self, data):
        path = os.path.join(self.temp, "campaigns.csv")
        with open(path, "wb") as stream:
            stream.write(data)
        return path

    def saved(self, store):
        names = {row["id"]: row["name"] for row in store.identities()}
        lists = dict(store.target_lists())
        return sorted((campaign["title"], campaign["message"], campaign["targets"],
                       names.get(campaign["identity_id"], ""), campaign["target_names"],
                       [lists[list_id] for list_id in campaign["list_ids"]],
                       campaign["first_comment"]) for campaign in store.campaigns())


class RoundTripTest(SheetTestCase):
    def test_an_export_imports_back_to_the_same_campaigns(self):
        for store in (self.store, other := self.open_store("other")):
            for name in ("Shop", "Caf\u00e9", "@team"):
                store.add_identity(name)
            for title in ("Bakery groups | Berlin", "=Cafés"):
                store.add_target_list(title, TARGETS[:1], {})
        ids = {row["name"]: row["id"] for row in self.store.identities()}
        lists = [list_id for list_id, _ in self.store.target_lists()]
        for number, (title, message, identity) in enumerate(CAMPAIGNS):
            # Names with what a cell or a line could split at, lists, comments like formulas.
            self.store.add_campaign(title, message + " {name}", TARGETS, ids.get(identity), {
                TARGETS[0]: "Bakery lovers, Berlin", TARGETS[1]: f"=\"{number}\" | two"},
                lists[:number % 3], message if number % 2 else "")
        path = os.path.join(self.temp, "out.csv")
        export_campaigns(path, self.store.campaigns(), self.store.identities(),
                         self.store.target_lists())
        with open(path, "rb") as stream:
            written = stream.read()
        self.assertTrue(written.startswith(
            b"\xef\xbb\xbftitle,message,targets,identity,lists,first comment\r\n"))
        # No cell starts like a formula in the file itself.
        self.assertIn(b"'=HYPERLINK", written)
        self.assertIn(b"'-20 %", written)

        rows = review_campaign_sheet(path, other)
        self.assertEqual([row.problems for row in rows], [[]] * len(CAMPAIGNS))
        self.assertEqual(import_campaign_rows(other, rows), len(CAMPAIGNS))
        self.assertEqual(self.saved(other), self.saved(self.store))
        self.assertEqual(len(self.saved(other)), len(CAMPAIGNS))

    def test_the_neutralising_is_undone_exactly(self):
        for text in ("=1", "+1", "-1", "@a", "\tx", "\rx", "'", "'=1", "''", "plain", "a=1", ""):
            with self.subTest(text=text):
                cell = sheet_cell(text)
                self.assertEqual(cell, spreadsheet_safe(cell))  # it runs as nothing
                self.assertEqual(plain_cell(cell), text)


class ReviewTest(SheetTestCase):
    def setUp(self):
        super().setUp()
        self.shop = self.store.add_identity("Shop Page")
        self.store.add_campaign("Summer sale", "Text", TARGETS, self.shop)

    def test_every_bad_row_says_why_and_only_good_rows_are_saved(self):
        path = self.write("\n".join([
            "title,message,targets,identity",
            'Good one,Hello,"https://a.example/x\nhttps://b.example/y",shop page',  # any case
            "No identity,Hello,https://a.example/x,",
            "Unknown person,Hello,https://a.example/x,Nobody",
            "Bad target,Hello,https://a.example/x|ftp://b.example/,Shop Page",
            "Empty message, ,https://a.example/x,Shop Page",
            "SUMMER SALE,Hello,https://a.example/x,Shop Page",
            "good ONE,Hello,https://a.example/x,Shop Page",
            ",Hello,,Shop Page",
            ",,,",  # a blank row is no campaign
            "Last,Hello,https://c.example/,Shop Page"]).encode())
        rows = review_campaign_sheet(path, self.store)
        self.assertEqual([(row.row, row.title, row.problems) for row in rows], [
            (2, "Good one", []),
            (3, "No identity", []),
            (4, "Unknown person", ["There is no identity called \u201cNobody\u201d."]),
            (5, "Bad target", ["Not an https:// address: 'ftp://b.example/'"]),
            (6, "Empty message", ["The message is empty."]),
            (7, "SUMMER SALE", ["A campaign with this title is saved already."]),
            (8, "good ONE", ["Row 2 has this title too."]),
            (9, "", ["There is no target address.", "The title is empty."]),
            (11, "Last", [])])
        self.assertEqual(rows[0].targets, ["https://a.example/x", "https://b.example/y"])
        self.assertEqual(import_campaign_rows(self.store, rows), 3)
        self.assertEqual([(title, identity)
                          for title, _, _, identity, *_ in self.saved(self.store)],
                         [("Good one", "Shop Page"), ("Last", "Shop Page"),
                          ("No identity", ""), ("Summer sale", "Shop Page")])

    def test_an_excel_file_with_a_byte_order_mark_and_crlf(self):
        path = self.write(
            b"\xef\xbb\xbfTitle,Message,Targets,Identity,Notes\r\n"
            b"'=Spring,\"Line one\r\nLine two\",\"https://a.example/|https://b.example/\","
            b"Shop Page,ignored\r\n"
            b"Autumn,Caf\xc3\xa9 \xf0\x9f\x98\x80,\"https://c.example/\nhttps://d.example/\",\r\n"
            b",,,,\r\n")
        rows = review_campaign_sheet(path, self.store)
        self.assertEqual([(row.row, row.title, row.message, row.targets, row.problems)
                          for row in rows], [
            (2, "=Spring", "Line one\r\nLine two", ["https://a.example/", "https://b.example/"],
             []),
            (3, "Autumn", "Caf\u00e9 \U0001F600", ["https://c.example/", "https://d.example/"],
             [])])
        self.assertEqual(rows[0].identity["id"], self.shop)

    def test_a_file_that_cannot_be_used_is_refused_whole(self):
        for name, data, words in (
                ("a column missing", b"title,message,targets\r\nA,B,https://a.example/\r\n",
                 "has no column identity"),
                ("not UTF-8", b"title,message,targets,identity\r\nCaf\xe9,B,https://a.example/,\r\n",
                 "UTF-8"),
                ("empty", b"", "has no column title")):
            with self.subTest(name):
                with self.assertRaises(ValueError) as refused:
                    review_campaign_sheet(self.write(data), self.store)
                self.assertIn(words, str(refused.exception))

    def test_a_title_saved_meanwhile_saves_nothing(self):
        path = self.write(b"title,message,targets,identity\r\n"
                          b"First,Text,https://a.example/,\r\nSecond,Text,https://a.example/,\r\n")
        rows = review_campaign_sheet(path, self.store)
        self.store.add_campaign("second", "Text", TARGETS, None)  # another window, meanwhile
        with self.assertRaises(ValueError) as refused:
            import_campaign_rows(self.store, rows)
        self.assertIn("Nothing was imported", str(refused.exception))
        self.assertEqual([title for title, *_ in self.saved(self.store)],
                         ["Summer sale", "second"])


if __name__ == "__main__":
    unittest.main()
