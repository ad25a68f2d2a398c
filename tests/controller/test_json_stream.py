"""The items of a campaigns file's list, read one at a time: the same as
Python's reader gives for every file it takes, and NotStreamable for the rest."""

import json
import os
import tempfile
import unittest

from poster.store import json_stream
from poster.store.json_stream import NotStreamable, streamed_items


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

    def test_any_other_file_is_left_to_pythons_reader(self):
        deep = 100_000
        for name, data in (("cut off", b'{"version": 1, "campaigns": ['),
                           ("a comma too many in the list", b'{"campaigns": [1,]}'),
                           ("a comma too many in the object", b'{"campaigns": [1], }'),
                           ("text after it", b'{"campaigns": [1]} x'),
                           ("the list twice", b'{"campaigns": [1], "campaigns": [2]}'),
                           ("a list", b'[1]'), ("no list", b'{"campaigns": {"a": 1}}'),
                           ("no campaigns", b"{}"), ("a key not a text", b"{1: 2}"),
                           ("no colon", b'{"campaigns" [1]}'),
                           ("not UTF-8", b'{"campaigns": [{"title": "Caf\xe9"}]}'),
                           ("nested deep", b'{"campaigns": [' + b"[" * deep + b"]" * deep + b"]}"),
                           ("a string left open", b'{"campaigns": ["open]}')):
            with self.subTest(name):
                with self.assertRaises(NotStreamable):
                    self.read(data)


if __name__ == "__main__":
    unittest.main()
