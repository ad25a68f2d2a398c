"""The user guide's Markdown as one HTML page, for the browser.

Only what the guide uses is read: headings (#, ##, ###), paragraphs, lists
(- and 1., and a - list inside an item), tables, pictures alone on a line, and inline code, bold, italics,
links and pictures. Anything else is shown as the text it is, escaped."""

import html
import re

STYLE = """
body { font-family: "Segoe UI", sans-serif; max-width: 52em; margin: 2em auto; padding: 0 1em;
       line-height: 1.5; color: #1d1d1d; }
img { max-width: 100%; border: 1px solid #bbb; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #bbb; padding: 0.3em 0.6em; text-align: left; vertical-align: top; }
code { background: #f0f0f0; padding: 0 0.2em; }
"""

HEADING = re.compile(r"^(#{1,3}) (.+)$")
BULLET = re.compile(r"^- (.*)$")
NUMBERED = re.compile(r"^\d+\. (.*)$")
PICTURE = re.compile(r"^!\[([^\]]*)\]\(([^)\s]+)\)$")
TABLE_RULE = re.compile(r"^\|?[\s:|-]+\|?$")
INLINE = re.compile(r"`([^`]+)`|!\[([^\]]*)\]\(([^)\s]+)\)|\[([^\]]+)\]\(([^)\s]+)\)"
                    r"|\*\*(.+?)\*\*|\*(.+?)\*")


def anchor(title):
    """The id of a heading, as links to it (#first-use) name it."""
    return re.sub(r"[^a-z0-9]+", "-", title.lower()).strip("-")


def inline(text):
    """One line's or paragraph's text, escaped, with its inline markup."""
    parts, last = [], 0
    for found in INLINE.finditer(text):
        parts.append(html.escape(text[last:found.start()]))
        code, alt, source, label, address, strong, emphasis = found.groups()
        if code is not None:
            parts.append(f"<code>{html.escape(code)}</code>")
        elif source is not None:
            parts.append(f'<img src="{html.escape(source)}" alt="{html.escape(alt)}">')
        elif address is not None:
            parts.append(f'<a href="{html.escape(address)}">{inline(label)}</a>')
        elif strong is not None:
            parts.append(f"<strong>{inline(strong)}</strong>")
        else:
            parts.append(f"<em>{inline(emphasis)}</em>")
        last = found.end()
    parts.append(html.escape(text[last:]))
    return "".join(parts)


def table_cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def line_kind(line):
    if line.startswith("|"):
        return "table"
    starts = (("heading", HEADING), ("picture", PICTURE), ("bullets", BULLET),
              ("numbers", NUMBERED))
    return next((name for name, pattern in starts if pattern.match(line)), None)


def blocks(lines):
    """The page's blocks as (kind, lines), kind one of heading, picture,
    bullets, numbers, table and paragraph; a line under a list item that
    starts no block of its own goes on with that item, and an indented
    "- " starts a list inside it (kept as a line of the item's own)."""
    block, kind = [], None
    for line in lines:
        stripped, new_kind = line.strip(), line_kind(line.strip())
        if kind in ("bullets", "numbers") and line.startswith(" ") and new_kind == "bullets":
            block[-1] += "\n" + stripped  # a list inside the item
        elif kind in ("bullets", "numbers") and stripped and (
                line.startswith(" ") or new_kind is None):
            block[-1] += " " + stripped
        elif kind and stripped and new_kind == kind and kind not in ("heading", "picture"):
            block.append(stripped)
        elif kind == "paragraph" and stripped and new_kind is None:
            block.append(stripped)
        else:
            if block:
                yield kind, block
            block, kind = ([stripped], new_kind or "paragraph") if stripped else ([], None)
    if block:
        yield kind, block


def list_item(pattern, line):
    """One item of a list, with the list inside it, if any, as its own lines."""
    text, *inner = line.split("\n")
    inside = "".join(f"<li>{inline(BULLET.match(item).group(1))}</li>" for item in inner)
    return (f"<li>{inline(pattern.match(text).group(1))}"
            + (f"<ul>{inside}</ul>" if inside else "") + "</li>\n")


def block_html(kind, lines):
    if kind == "heading":
        hashes, title = HEADING.match(lines[0]).groups()
        level = len(hashes)
        return f'<h{level} id="{anchor(title)}">{inline(title)}</h{level}>'
    if kind == "picture":
        alt, source = PICTURE.match(lines[0]).groups()
        return (f'<p><img src="{html.escape(source)}" alt="{html.escape(alt)}"></p>')
    if kind in ("bullets", "numbers"):
        tag, pattern = ("ul", BULLET) if kind == "bullets" else ("ol", NUMBERED)
        return f"<{tag}>\n{''.join(map(lambda line: list_item(pattern, line), lines))}</{tag}>"
    if kind == "table":
        head, *rows = lines
        rows = [row for row in rows if not TABLE_RULE.match(row)]
        cells = "".join(f"<th>{inline(cell)}</th>" for cell in table_cells(head))
        body = "".join("<tr>" + "".join(f"<td>{inline(cell)}</td>" for cell in table_cells(row))
                       + "</tr>\n" for row in rows)
        return f"<table>\n<tr>{cells}</tr>\n{body}</table>"
    return f"<p>{inline(' '.join(lines))}</p>"


def page(markdown, title):
    """The whole HTML page of a Markdown text."""
    body = "\n".join(block_html(kind, lines) for kind, lines in blocks(markdown.splitlines()))
    return (f'<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
            f"<title>{html.escape(title)}</title>\n<style>{STYLE}</style>\n</head>\n"
            f"<body>\n{body}\n</body>\n</html>\n")


def pictures(markdown):
    """The pictures a Markdown text shows, by the paths it gives them, in order."""
    return list(dict.fromkeys(
        found.group(3) for found in INLINE.finditer(markdown) if found.group(3)))
