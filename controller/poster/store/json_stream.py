"""The items of one list in a JSON file, read one at a time: a campaigns.json of
sixty megabytes is never all in memory. Only a plain file is read this way;
anything else is NotStreamable, and the caller reads the whole file as Python's
own reader does, which also says where a damaged file goes wrong."""

import codecs
import itertools
import json
import re

CHUNK = 1 << 16  # characters read at a time: a small buffer beside the window
LARGEST_ITEM = 16 << 20  # no campaign is longer: an item that is has lost its end
SPACE = re.compile(r"[ \t\r\n]*")
STRUCTURE = re.compile(r'[\[\]{}"]')
STRING = re.compile(r'"(?:[^"\\]|\\.)*"', re.S)
SCALAR = re.compile(r"[^,:\[\]{}\s]+")


class NotStreamable(Exception):
    """The file is not one this reader takes: damaged, or of another shape."""


class Reader:
    """A JSON text read a chunk at a time; text[at:] is what is not read yet."""

    def __init__(self, stream):
        self.stream, self.text, self.at, self.ended = stream, "", 0, False
        self.decoder = codecs.getincrementaldecoder("utf-8-sig")()

    def more(self):
        """Read on; False at the end of the file."""
        if self.ended:
            return False
        data = self.stream.read(CHUNK)
        self.ended = not data
        try:
            self.text = self.text[self.at:] + self.decoder.decode(data, final=self.ended)
        except UnicodeDecodeError:
            raise NotStreamable() from None
        self.at = 0
        return True

    def next_char(self):
        """The next character that is not white space, or "" at the end."""
        while True:
            self.at = SPACE.match(self.text, self.at).end()
            if self.at < len(self.text) or not self.more():
                return self.text[self.at:self.at + 1]

    def expect(self, char):
        if self.next_char() != char:
            raise NotStreamable()
        self.at += 1

    def value(self):
        """The next JSON value."""
        self.next_char()
        length = self._length()
        try:
            value = json.loads(self.text[self.at:self.at + length])
        except (ValueError, RecursionError):
            raise NotStreamable() from None
        self.at += length
        return value

    def _length(self):
        """How long the value at `at` is, read on as far as it goes."""
        first = self.text[self.at:self.at + 1]
        if first == '"':
            return self._until(lambda: STRING.match(self.text, self.at))
        if first not in ("{", "["):
            return self._until(lambda: SCALAR.match(self.text, self.at), whole=True)
        depth, length = 0, 0
        while length <= LARGEST_ITEM:
            found = STRUCTURE.search(self.text, self.at + length)
            if found and found.group() == '"':
                found = STRING.match(self.text, found.start())  # the whole string, skipped
                if found:
                    length = found.end() - self.at
                    continue
            if not found:
                if not self.more():
                    break
                continue
            depth += 1 if found.group() in "{[" else -1
            length = found.end() - self.at
            if depth == 0:
                return length
        raise NotStreamable()

    def _until(self, match, whole=False):
        """The length of what match() finds at `at`; whole: what it finds may
        go on in the text not read yet."""
        while True:
            found = match()
            if found and not (whole and found.end() == len(self.text) and self.more()):
                return found.end() - self.at
            if not found and not self.more():
                raise NotStreamable()


def streamed_items(path, key):
    """The items of the list under key in the object that is the file at path,
    one at a time. NotStreamable, when raised, may come after some items."""
    with open(path, "rb") as stream:
        reader = Reader(stream)
        reader.expect("{")
        found = False
        for number in itertools.count():
            if reader.next_char() == "}" and number == 0:
                break
            if number:
                if reader.next_char() == "}":
                    break
                reader.expect(",")
            name = reader.value()
            reader.expect(":")
            if not isinstance(name, str) or (name == key and found):
                raise NotStreamable()  # of a list twice, Python's reader takes the last
            if name == key:
                found = True
                yield from list_items(reader)
            else:
                reader.value()
        reader.at += 1
        if reader.next_char() or not found:
            raise NotStreamable()


def list_items(reader):
    reader.expect("[")
    if reader.next_char() == "]":
        reader.at += 1
        return
    while True:
        yield reader.value()
        if reader.next_char() == "]":
            reader.at += 1
            return
        reader.expect(",")
