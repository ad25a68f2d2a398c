"""The items of a campaigns file's list, read one at a time: the same as
Python's reader gives for every file it takes, and NotStreamable for the rest."""

import json
import os
import tempfile
import unittest
from unittest import mock

from poster.store import json_stream
from poster.store.json_stream import (
    DAMAGED, LIST_TWICE, NO_LIST, NOT_UTF8, NotStreamable, streamed_items, TOO_DEEP)


class StreamedItemsTest(unittest.TestCase):
    def read(self, data):
        with tempfile.NamedTemporaryFile(delete=False) as stream:
            stream.write(data)
        self.addCleanup(os.remove, stream.name)
        return list(streamed_items(stream.name, "campaigns"))

    def test_items_are_what_pythons_reader_gives(self):
        cases = {
            "every kind of value": '{"version": 1, "campaigns": [{"a": "x\\"]}\\\\ \\u00e9"}, '
                                   '2, "s", [1, [2]], null, true, -1.5e3, {}]}',
            "an empty list": '{"campaigns": []}',
            "other keys around it": '{"a": 1, "campaigns": [1], "b": {"c": [1, "]"]}}',
            "a byte order mark and CRLF": '\ufeff{\r\n "campaigns":\r\n [1,\r\n 2]\r\n}\r\n',
            "text beyond the first chunk": '{"campaigns": [%s]}' % ", ".join(
                json.dumps({"title": f"Campaign {number}", "message": "\u00e9" * 700})
                for number in range(3000)),
        }
        for name, text in cases.items():
            with self.subTest(name):
                data = text.encode("utf-8")
                self.assertEqual(self.read(data), json.loads(data.decode("utf-8-sig"))["campaigns"])
        self.assertGreater(len(cases["text beyond the first chunk"]), 2 * json_stream.CHUNK)

    def test_any_other_file_says_why_and_where_as_pythons_reader_counts(self):
        deep = 100_000
        long_text = '{"campaigns": [%s' % ",\n".join(['{"title": "T", "message": "x"}'] * 3000)
        cases = (  # (name, file, kind)
            ("cut off", b'{"version": 1, "campaigns": [', DAMAGED),
            ("a comma too many in the list", b'{"campaigns": [1,]}', DAMAGED),
            ("a comma too many in the object", b'{"campaigns": [1], }', DAMAGED),
            ("text after it", b'{"campaigns": [1]} x', DAMAGED),
            ("a key not a text", b"{1: 2}", DAMAGED),
            ("no colon", b'{"campaigns" [1]}', DAMAGED),
            ("damage inside a campaign", b'{"campaigns": [1,\r\n {"a": 1,, "b": 2}]}', DAMAGED),
            ("a string left open", b'{"campaigns": ["open]}', DAMAGED),
            ("its end lost after many lines", long_text.encode() + b"]", DAMAGED),
            ("an empty file", b"", DAMAGED),
            ("the list twice", b'{"campaigns": [1], "campaigns": [2]}', LIST_TWICE),
            ("a list", b'[1]', NO_LIST), ("no list", b'{"campaigns": {"a": 1}}', NO_LIST),
            ("no campaigns", b"{}", NO_LIST),
            ("not UTF-8", b'{"campaigns": [{"title": "Caf\xe9"}]}', NOT_UTF8),
            ("nested deep", b'{"campaigns": [' + b"[" * deep + b"]" * deep + b"]}", TOO_DEEP))
        for name, data, kind in cases:
            with self.subTest(name):
                with self.assertRaises(NotStreamable) as refused:
                    self.read(data)
                self.assertEqual(refused.exception.kind, kind)
                if kind == DAMAGED:
                    with self.assertRaises(json.JSONDecodeError) as python:
                        json.loads(data.decode("utf-8-sig"))
                    self.assertEqual((refused.exception.line, refused.exception.column),
                                     (python.exception.lineno, python.exception.colno))

    def test_a_string_of_megabytes_is_read_once(self):
        """Each read on scans only the new text: a title of 10 MB, in chunks of
        64 kB, is not scanned again from its start for every chunk."""
        title = "\u00e9\\\"" * (1 << 20)  # escapes cut by the chunks' ends too
        data = json.dumps({"campaigns": [{"title": title}]}).encode()
        with mock.patch.object(json_stream, "STRING_BODY", CountingPattern(
                json_stream.STRING_BODY)) as counting:
            self.assertEqual(self.read(data), [{"title": title}])
        self.assertLess(counting.scanned, 2 * len(data))


class CountingPattern:
    """A compiled pattern that counts the characters its matches cover."""

    def __init__(self, pattern):
        self.pattern, self.scanned = pattern, 0

    def match(self, text, position):
        found = self.pattern.match(text, position)
        self.scanned += found.end() - position
        return found


if __name__ == "__main__":
    unittest.main()
