"""The items of one list in a JSON file, read one at a time: a campaigns.json of
hundreds of megabytes is never all in memory, not even when it is damaged. A
file this reader does not take is NotStreamable, which says why and, for a
damaged one, where, as Python's own reader counts lines and columns."""

import codecs
import itertools
import json
import re

CHUNK = 1 << 16  # characters read at a time: a small buffer beside the window
LARGEST_ITEM = 16 << 20  # no campaign is longer: an item that is has lost its end
SPACE = re.compile(r"[ \t\r\n]*")
STRUCTURE = re.compile(r'[\[\]{}"]')
STRING_BODY = re.compile(r'[^"\\]*(?:\\.[^"\\]*)*', re.S)  # up to the closing quote
SCALAR = re.compile(r"[^,:\[\]{}\s]+")


# Why a file is not streamed: DAMAGED (its text stops making sense at
# NotStreamable.line and .column), NOT_UTF8, TOO_DEEP (nested deeper than
# Python's reader goes), NO_LIST (no list under the key) or LIST_TWICE.
DAMAGED, NOT_UTF8, TOO_DEEP, NO_LIST, LIST_TWICE = (
    "damaged", "not UTF-8", "too deep", "no list", "list twice")


class NotStreamable(Exception):
    """The file is not one this reader takes: why (one of the kinds above),
    and for a damaged one the line and column where it goes wrong."""

    def __init__(self, kind, line=None, column=None):
        super().__init__(kind if line is None else f"{kind} at line {line}, column {column}")
        self.kind, self.line, self.column = kind, line, column


class Reader:
    """A JSON text read a chunk at a time; text[at:] is what is not read yet.
    The lines and the column of what was read and let go are counted, so a
    place in text can be named in the whole file."""

    def __init__(self, stream):
        self.stream, self.text, self.at, self.ended = stream, "", 0, False
        self.decoder = codecs.getincrementaldecoder("utf-8-sig")()
        self.lines_before, self.column_before = 0, 0  # of what text no longer holds

    def more(self):
        """Read on; False at the end of the file."""
        if self.ended:
            return False
        data = self.stream.read(CHUNK)
        self.ended = not data
        try:
            decoded = self.decoder.decode(data, final=self.ended)
        except UnicodeDecodeError:
            raise NotStreamable(NOT_UTF8) from None
        self._let_go(self.at)
        self.text = self.text[self.at:] + decoded
        self.at = 0
        return True

    def _let_go(self, end):
        newlines = self.text.count("\n", 0, end)
        self.lines_before += newlines
        self.column_before = (end - self.text.rfind("\n", 0, end) - 1 if newlines
                              else self.column_before + end)

    def damaged(self, at=None):
        """NotStreamable for damage at text[at] (at: where reading stands)."""
        at = self.at if at is None else at
        newlines = self.text.count("\n", 0, at)
        column = at - self.text.rfind("\n", 0, at) if newlines else self.column_before + at + 1
        return NotStreamable(DAMAGED, self.lines_before + newlines + 1, column)

    def next_char(self):
        """The next character that is not white space, or "" at the end."""
        while True:
            self.at = SPACE.match(self.text, self.at).end()
            if self.at < len(self.text) or not self.more():
                return self.text[self.at:self.at + 1]

    def expect(self, char, otherwise=None):
        """Step over char; else NotStreamable of the kind otherwise, or damaged."""
        found = self.next_char()
        if found != char:
            raise NotStreamable(otherwise) if otherwise and found else self.damaged()
        self.at += 1

    def value(self):
        """The next JSON value."""
        self.next_char()
        length = self._length()
        try:
            value = json.loads(self.text[self.at:self.at + length])
        except json.JSONDecodeError as error:
            raise self.damaged(self.at + error.pos) from None
        except ValueError:  # a number of more digits than Python converts
            raise self.damaged() from None
        except RecursionError:
            raise NotStreamable(TOO_DEEP) from None
        self.at += length
        return value

    def _length(self):
        """How long the value at `at` is, read on as far as it goes; no value
        is read past LARGEST_ITEM characters."""
        first = self.text[self.at:self.at + 1]
        if first == '"':
            length = self._string_length(0)
            if length is None:
                raise self.damaged()
            return length
        if first not in ("{", "["):
            return self._scalar_length()
        depth, length = 0, 0
        while length <= LARGEST_ITEM:
            found = STRUCTURE.search(self.text, self.at + length)
            if found and found.group() == '"':
                length = self._string_length(found.start() - self.at)  # skipped whole
                if length is None:
                    break
                continue
            if not found:
                if len(self.text) - self.at > LARGEST_ITEM or not self.more():
                    break
                continue
            depth += 1 if found.group() in "{[" else -1
            length = found.end() - self.at
            if depth == 0:
                return length
        raise self.damaged()  # it never ends, or not before any campaign would

    def _string_length(self, start):
        """How far from `at` the string that opens at text[at + start] ends,
        or None when it does not. Each read on scans only the new text, so a
        string of megabytes is read once."""
        scanned = start + 1
        while scanned <= LARGEST_ITEM:
            end = STRING_BODY.match(self.text, self.at + scanned).end()
            if self.text[end:end + 1] == '"':
                return end + 1 - self.at
            scanned = end - self.at  # at the end of the text, or at an escape it cuts
            if not self.more():
                break
        return None

    def _scalar_length(self):
        """The length of the number, true, false or null at `at`."""
        while True:
            found = SCALAR.match(self.text, self.at)
            if found and found.end() < len(self.text):
                return found.end() - self.at
            if len(self.text) - self.at > LARGEST_ITEM:
                raise self.damaged()
            if not self.more():
                if found:  # it ends with the file
                    return found.end() - self.at
                raise self.damaged()


def streamed_items(path, key):
    """The items of the list under key in the object that is the file at path,
    one at a time. NotStreamable, when raised, may come after some items."""
    with open(path, "rb") as stream:
        reader = Reader(stream)
        reader.expect("{", otherwise=NO_LIST if reader.next_char() == "[" else None)
        found = False
        for number in itertools.count():
            if reader.next_char() == "}" and number == 0:
                break
            if number:
                if reader.next_char() == "}":
                    break
                reader.expect(",")
            at = reader.at
            name = reader.value()
            if not isinstance(name, str):
                raise reader.damaged(at)
            reader.expect(":")
            if name == key and found:
                raise NotStreamable(LIST_TWICE)
            if name == key:
                found = True
                yield from list_items(reader)
            else:
                reader.value()
        reader.at += 1
        if reader.next_char():
            raise reader.damaged()
        if not found:
            raise NotStreamable(NO_LIST)


def list_items(reader):
    reader.expect("[", otherwise=NO_LIST)
    if reader.next_char() == "]":
        reader.at += 1
        return
    while True:
        yield reader.value()
        if reader.next_char() == "]":
            reader.at += 1
            return
        reader.expect(",")
