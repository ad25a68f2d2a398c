"""Campaigns in a spreadsheet: the columns below, one campaign a row, targets
and pictures one a line inside their cell (or separated by |), the identity by
its name, the pictures and videos by their files' paths."""

import collections
import csv
import os
import re

from poster.checks import check_target, check_text, comparable
from poster.media_formats import check_media_file, MEDIA_LIMIT
from poster.reports import FORMULA_STARTS, spreadsheet_safe


CAMPAIGN_COLUMNS = ("title", "message", "targets", "identity", "pictures")
OPTIONAL_COLUMNS = ("pictures",)  # a file from before campaigns had pictures lacks it
NEUTRALISED = FORMULA_STARTS + ("'",)
SheetRow = collections.namedtuple("SheetRow",
                                  "row title message targets identity pictures problems")
SheetRow.__doc__ = """A row of a campaigns file as read: its row number in the
spreadsheet, the fields to save (identity an identity row or None, pictures
the paths of the files), and what keeps it from being imported, in words
(empty when nothing)."""


def sheet_cell(text):
    """spreadsheet_safe, and an apostrophe in front doubled, so that
    plain_cell gives back exactly the text."""
    return "'" + text if text.startswith("'") else spreadsheet_safe(text)


def plain_cell(cell):
    """The text that sheet_cell wrote the cell from."""
    return cell[1:] if cell.startswith("'") and cell[1:].startswith(NEUTRALISED) else cell


def cell_lines(cell):
    """The lines of a cell that holds one item a line, or items separated by |."""
    return [line.strip() for line in re.split(r"[\r\n|]", cell) if line.strip()]


def export_campaigns(path, campaigns, identities, media_path):
    """Write the campaigns; a picture is written as the path of the program's
    copy, media_path(item)."""
    names = {identity["id"]: identity["name"] for identity in identities}
    with open(path, "w", newline="", encoding="utf-8-sig") as stream:
        writer = csv.writer(stream)
        writer.writerow(CAMPAIGN_COLUMNS)
        writer.writerows([sheet_cell(cell) for cell in (
            campaign["title"], campaign["message"], "\n".join(campaign["targets"]),
            names.get(campaign["identity_id"], ""),
            "\n".join(media_path(item) for item in campaign["media"]))]
            for campaign in campaigns)


def read_campaign_sheet(path):
    """The rows of a campaigns file as (row number, {column: text}); the
    columns may stand in any order, others are ignored, blank rows skipped."""
    try:
        # utf-8-sig: with or without the byte order mark Excel writes.
        with open(path, newline="", encoding="utf-8-sig") as stream:
            reader = csv.reader(stream)
            header = [comparable(name.strip()) for name in next(reader, [])]
            missing = [name for name in CAMPAIGN_COLUMNS
                       if name not in header and name not in OPTIONAL_COLUMNS]
            if missing:
                raise ValueError(f"{path} has no column {', '.join(missing)}. The first row "
                                 f"must name the columns: {', '.join(CAMPAIGN_COLUMNS)}.")
            places = {name: header.index(name) for name in CAMPAIGN_COLUMNS if name in header}
            return [(number, {name: plain_cell(record[places[name]])
                              if places.get(name, len(record)) < len(record) else ""
                              for name in CAMPAIGN_COLUMNS})
                    for number, record in enumerate(reader, 2) if any(map(str.strip, record))]
    except (OSError, UnicodeDecodeError, csv.Error) as error:
        raise ValueError(f"{path} could not be read as a CSV file in UTF-8: {error}") from None


def campaign_problems(title, message, targets, pictures=()):
    """What keeps a campaign from being saved, in words; empty when nothing."""
    problems = [] if targets else ["There is no target address."]
    if len(pictures) > MEDIA_LIMIT:
        problems.append(f"There are {len(pictures)} pictures and videos; a campaign takes up "
                        f"to {MEDIA_LIMIT}.")
    for check, *arguments in ((check_text, "title", title), (check_text, "message", message),
                              *((check_target, url) for url in targets),
                              *((check_media_file, path) for path in pictures)):
        try:
            check(*arguments)
        except ValueError as error:
            problems.append(str(error))
    return problems


def review_campaign_sheet(path, store):
    """The campaigns of a file as SheetRow, each checked against the others
    and against what is saved, before anything is saved."""
    identities = {comparable(row["name"]): row for row in store.identities()}
    saved = {comparable(campaign["title"]) for campaign in store.campaigns()}
    first_row = {}  # title as compared: the row that has it first
    reviewed = []
    folder = os.path.dirname(os.path.abspath(path))  # a picture's path may be relative to it
    for number, cells in read_campaign_sheet(path):
        title, name = cells["title"].strip(), cells["identity"].strip()
        targets = cell_lines(cells["targets"])
        pictures = [os.path.join(folder, picture) for picture in cell_lines(cells["pictures"])]
        problems = campaign_problems(title, cells["message"], targets, pictures)
        identity = identities.get(comparable(name))
        if name and identity is None:
            problems.append(f"There is no identity called \u201c{name}\u201d.")
        key = comparable(title)
        if title and key in saved:
            problems.append("A campaign with this title is saved already.")
        elif title and key in first_row:
            problems.append(f"Row {first_row[key]} has this title too.")
        first_row.setdefault(key, number)
        reviewed.append(SheetRow(number, title, cells["message"], targets, identity, pictures,
                                 problems))
    return reviewed


def kept_media(store, paths):
    """The program's own copies of the files, each content once."""
    kept = {}
    for path in paths:
        item = store.keep_media(path)
        kept.setdefault(item.sha256, item)
    return list(kept.values())


def import_campaign_rows(store, rows):
    """Save the rows without problems, all or none, with copies of their
    pictures; return how many."""
    good = [{"title": row.title, "message": row.message, "targets": row.targets,
             "identity_id": row.identity and row.identity["id"],
             "media": kept_media(store, row.pictures)}
            for row in rows if not row.problems]
    store.add_campaigns(good)
    return len(good)
