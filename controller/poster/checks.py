"""Checks of what the user types and files bring in: texts, addresses, names."""

import unicodedata
from urllib.parse import urlsplit


def check_text(label, text):
    """Raise ValueError unless text is filled in and can be stored as UTF-8."""
    if not isinstance(text, str) or not text.strip():
        raise ValueError(f"The {label} is empty.")
    try:
        text.encode("utf-8")  # a lone surrogate from a paste or an old file fails here
    except UnicodeEncodeError:
        raise ValueError(f"The {label} holds a character that cannot be saved.") from None
    if "\0" in text:
        raise ValueError(f"The {label} holds a character that cannot be saved.")


def hidden_character(char):
    """Control, format (zero-width, direction marks), line and paragraph
    separators and lone surrogates: invisible or unsavable in an address."""
    return unicodedata.category(char) in ("Cc", "Cf", "Cs", "Zl", "Zp")


def readable(text):
    """The text with every hidden character shown as its code, for example [U+200B]."""
    return "".join(f"[U+{ord(char):04X}]" if hidden_character(char) else char for char in text)


def check_target(url):
    """Raise ValueError unless url is an absolute https address."""
    if isinstance(url, str) and any(hidden_character(char) for char in url):
        raise ValueError(f"The address \u201c{readable(url)}\u201d holds an invisible or "
                         "control character (shown as [U+...]); type the address again "
                         "without it.")
    try:
        parts = urlsplit(url)
        parts.port  # raises ValueError on a malformed port
        valid = parts.scheme.lower() == "https" and bool(parts.hostname)
    except (TypeError, ValueError, AttributeError):
        valid = False
    if not valid or any(c.isspace() for c in url):
        raise ValueError(f"Not an https:// address: {url!r}")


def check_campaign(title, message, targets, lists=()):
    check_text("title", title)
    check_text("message", message)
    if not targets and not lists:
        raise ValueError("The campaign needs at least one target address or list.")
    for url in targets:
        check_target(url)


def comparable(text):
    """The form in which names and titles are compared: case in any script, and
    the composed and decomposed forms of an accented letter, make no difference."""
    return unicodedata.normalize("NFC", text).casefold()


def identity_name(name):
    """The name as saved: checked, and composed so that it looks as it compares."""
    check_text("name", name)
    return unicodedata.normalize("NFC", name)
