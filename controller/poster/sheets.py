"""Campaigns in a spreadsheet: the columns below, one campaign a row, targets
one a line inside their cell (or separated by |), each an address and maybe
a name after a space, the identity by its name, the lists by their titles.
Lists of targets in a spreadsheet: one target a row, the rows of a list under
its title."""

import collections
import csv

from poster.checks import check_target, check_text, comparable
from poster.targets import (
    address_key, check_target_name, merged_targets, names_missing, split_target_lines,
    target_lines)
from poster.rules.target_rules import campaign_texts
from poster.reports import FORMULA_STARTS, spreadsheet_safe


CAMPAIGN_COLUMNS = ("title", "message", "targets", "identity")
CAMPAIGN_OPTIONAL_COLUMNS = ("lists", "first comment")  # a file without them has none
LIST_COLUMNS = ("list", "address", "name")
NEUTRALISED = FORMULA_STARTS + ("'",)
SheetRow = collections.namedtuple(
    "SheetRow", "row title message targets identity problems target_names list_ids first_comment",
    defaults=({}, (), ""))
SheetRow.__doc__ = """A row of a campaigns file as read: its row number in the
spreadsheet, the fields to save (identity an identity row or None), and what
keeps it from being imported, in words (empty when nothing)."""
ListSheetRow = collections.namedtuple("ListSheetRow", "row title url name problems")
ListSheetRow.__doc__ = """A row of a lists file as read: its row number, the
list's title, the target's address and name, and what keeps it out."""


def sheet_cell(text):
    """spreadsheet_safe, and an apostrophe in front doubled, so that
    plain_cell gives back exactly the text."""
    return "'" + text if text.startswith("'") else spreadsheet_safe(text)


def plain_cell(cell):
    """The text that sheet_cell wrote the cell from."""
    return cell[1:] if cell.startswith("'") and cell[1:].startswith(NEUTRALISED) else cell


def write_sheet(path, columns, rows):
    with open(path, "w", newline="", encoding="utf-8-sig") as stream:
        writer = csv.writer(stream)
        writer.writerow(columns)
        writer.writerows([sheet_cell(cell) for cell in row] for row in rows)


def export_campaigns(path, campaigns, identities, lists=()):
    """lists: (id, title) of the lists the campaigns may use."""
    names, titles = {row["id"]: row["name"] for row in identities}, dict(lists)
    write_sheet(path, CAMPAIGN_COLUMNS + CAMPAIGN_OPTIONAL_COLUMNS, [(
        campaign["title"], campaign["message"],
        "\n".join(target_lines(campaign["targets"], campaign["target_names"])),
        names.get(campaign["identity_id"], ""),
        "\n".join(titles[list_id] for list_id in campaign["list_ids"] if list_id in titles),
        campaign["first_comment"]) for campaign in campaigns])


def export_lists(path, lists):
    """lists: dicts of title, targets and target_names, as the store gives them."""
    write_sheet(path, LIST_COLUMNS, [
        (target_list["title"], url, target_list["target_names"].get(url, ""))
        for target_list in lists for url in target_list["targets"]])


def cell_lines(cell):
    """The lines of a cell; a cell of one line may separate them with |."""
    return cell.splitlines() if "\n" in cell or "\r" in cell else cell.split("|")


def read_sheet(path, columns, optional=()):
    """The rows of a file as (row number, {column: text}); the columns may
    stand in any order, others are ignored, blank rows skipped, and an
    optional column not there is empty."""
    try:
        # utf-8-sig: with or without the byte order mark Excel writes.
        with open(path, newline="", encoding="utf-8-sig") as stream:
            reader = csv.reader(stream)
            header = [comparable(name.strip()) for name in next(reader, [])]
            missing = [name for name in columns if name not in header]
            if missing:
                raise ValueError(f"{path} has no column {', '.join(missing)}. The first row "
                                 f"must name the columns: {', '.join(columns)}.")
            places = {name: header.index(name) for name in columns + optional if name in header}
            return [(number, {name: plain_cell(record[places[name]])
                              if places.get(name, len(record)) < len(record) else ""
                              for name in columns + optional})
                    for number, record in enumerate(reader, 2) if any(map(str.strip, record))]
    except (OSError, UnicodeDecodeError, csv.Error) as error:
        raise ValueError(f"{path} could not be read as a CSV file in UTF-8: {error}") from None


def campaign_problems(title, message, targets, target_names=None, lists=()):
    """What keeps a campaign from being saved, in words; empty when nothing."""
    problems = [] if targets or lists else ["There is no target address."]
    for check, *arguments in ((check_text, "title", title), (check_text, "message", message),
                              *((check_target, url) for url in targets),
                              *((check_target_name, *named)
                                for named in (target_names or {}).items())):
        try:
            check(*arguments)
        except ValueError as error:
            problems.append(str(error))
    return problems


def review_campaign_sheet(path, store):
    """The campaigns of a file as SheetRow, each checked against the others
    and against what is saved, before anything is saved."""
    identities = {comparable(row["name"]): row for row in store.identities()}
    lists = {comparable(title): list_id for list_id, title in store.target_lists()}
    list_targets = store.list_targets(lists.values())
    saved = {comparable(campaign["title"]) for campaign in store.campaigns()}
    first_row = {}  # title as compared: the row that has it first
    reviewed = []
    for number, cells in read_sheet(path, CAMPAIGN_COLUMNS, CAMPAIGN_OPTIONAL_COLUMNS):
        title, name = cells["title"].strip(), cells["identity"].strip()
        targets, names = split_target_lines(cell_lines(cells["targets"]))
        titles = [line.strip() for line in cell_lines(cells["lists"]) if line.strip()]
        list_ids = [lists[comparable(line)] for line in titles if comparable(line) in lists]
        problems = campaign_problems(title, cells["message"], targets, names, list_ids)
        problems += [f"There is no list called \u201c{line}\u201d." for line in titles
                     if comparable(line) not in lists]
        texts = campaign_texts({"message": cells["message"],
                                "first_comment": cells["first comment"]})
        missing = names_missing(texts, *merged_targets(
            [(targets, names), *(list_targets[list_id] for list_id in list_ids)]))
        problems += [missing] if missing else []
        identity = identities.get(comparable(name))
        if name and identity is None:
            problems.append(f"There is no identity called \u201c{name}\u201d.")
        key = comparable(title)
        if title and key in saved:
            problems.append("A campaign with this title is saved already.")
        elif title and key in first_row:
            problems.append(f"Row {first_row[key]} has this title too.")
        first_row.setdefault(key, number)
        reviewed.append(SheetRow(number, title, cells["message"], targets, identity, problems,
                                 names, list_ids, cells["first comment"]))
    return reviewed


def import_campaign_rows(store, rows):
    """Save the rows without problems, all or none; return how many."""
    good = [{"title": row.title, "message": row.message, "targets": row.targets,
             "identity_id": row.identity and row.identity["id"], "target_names": row.target_names,
             "list_ids": row.list_ids, "first_comment": row.first_comment}
            for row in rows if not row.problems]
    store.add_campaigns(good)
    return len(good)


def review_list_sheet(path, store):
    """The targets of a lists file as ListSheetRow, each checked against the
    others of its list and against the lists saved, before anything is saved."""
    saved = {comparable(title) for _, title in store.target_lists()}
    first_row = {}  # (list title, address) as compared: the row that has it first
    reviewed = []
    for number, cells in read_sheet(path, LIST_COLUMNS):
        title, url, name = (cells[column].strip() for column in LIST_COLUMNS)
        problems = []
        for check, *arguments in ((check_text, "list's title", title), (check_target, url),
                                  (check_target_name, url, name)):
            try:
                check(*arguments)
            except ValueError as error:
                problems.append(str(error))
        key = (comparable(title), address_key(url))
        if title and comparable(title) in saved:
            problems.append("A list with this title is saved already.")
        elif url and key in first_row:
            problems.append(f"Row {first_row[key]} has this address in this list too.")
        first_row.setdefault(key, number)
        reviewed.append(ListSheetRow(number, title, url, name, problems))
    return reviewed


def import_list_rows(store, rows):
    """Save the lists of the rows without problems, all or none; return how
    many lists and how many targets."""
    lists = {}
    for row in rows:
        if not row.problems:
            fields = lists.setdefault(comparable(row.title), {
                "title": row.title, "targets": [], "target_names": {}})
            fields["targets"].append(row.url)
            if row.name:
                fields["target_names"][row.url] = row.name
    store.add_target_lists(list(lists.values()))
    return len(lists), sum(len(fields["targets"]) for fields in lists.values())
