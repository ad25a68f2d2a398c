"""The earlier version's campaigns.json, read campaign by campaign."""

import collections
import json
import os
import unicodedata

from poster.checks import check_campaign, check_target, comparable, readable

ImportResult = collections.namedtuple("ImportResult", "imported repaired skipped")
ImportResult.__doc__ = """What an import did: the titles imported, [(campaign, what was
changed to keep it)], and [(campaign, why it was left out)]."""


def mended_text(label, text, repairs):
    """text with each lone surrogate (half of a character, which cannot be
    saved) replaced by U+FFFD; a replacement is noted in repairs."""
    mended = "".join("\ufffd" if unicodedata.category(char) == "Cs" else char for char in text)
    if mended != text:
        repairs.append(f"The {label} held a character that cannot be saved; "
                       "it is shown as \ufffd now.")
    return mended


def usable_targets(targets, repairs):
    """The targets that can be posted to: http:// ones become https:// of the
    same address, others that cannot be used are left out; both noted in repairs."""
    usable = []
    for url in targets:
        if isinstance(url, str) and url[:7].lower() == "http://":
            repairs.append(f"{readable(url)} became https://{readable(url[7:])}")
            url = "https://" + url[7:]
        try:
            check_target(url)
        except ValueError as error:
            repairs.append(f"Left out: {error}")
            continue
        usable.append(url)
    return usable


def old_campaigns(path):
    """The list of campaigns in the earlier version's file; a ValueError says
    in plain words why the file cannot be used."""
    try:
        with open(path, "rb") as stream:
            data = json.loads(stream.read().decode("utf-8-sig"))
    except OSError as error:
        raise ValueError(f"It could not be read: {error.strerror or error}.") from None
    except UnicodeDecodeError:
        raise ValueError("It is not in UTF-8 text, so it was not written by the earlier "
                         "version or was changed since.") from None
    except json.JSONDecodeError as error:
        raise ValueError(f"It is damaged: its text stops making sense at line {error.lineno}, "
                         f"column {error.colno}.") from None
    except RecursionError:  # brackets nested thousands deep
        raise ValueError("It is damaged: it is nested far deeper than a campaigns "
                         "file is.") from None
    campaigns = data.get("campaigns") if isinstance(data, dict) else None
    if not isinstance(campaigns, list):
        raise ValueError("It holds no list of campaigns, so it is not a campaigns file of "
                         "the earlier version.")
    return campaigns


def read_campaigns_file(path):
    """The earlier version's campaigns file as (label, fields, repairs, problem),
    one per campaign: the fields to save and what was changed to keep them, or
    the problem that leaves the campaign out. A BOM, CRLF line ends or one
    invalid campaign spoil nothing else; of two campaigns with one title, as
    comparable() sees it, the second is left out, as the CSV import does."""
    try:
        campaigns = old_campaigns(path)
    except ValueError as error:
        return [(os.path.basename(path), None, [], str(error))]
    entries, first_with = [], {}  # title as compared: the number of its first campaign
    for number, item in enumerate(campaigns, 1):
        label, repairs = f"campaign {number}", []
        title = item.get("title") if isinstance(item, dict) else None
        if isinstance(title, str):
            title = mended_text("title", title.strip(), repairs)
            label = f"\u201c{title}\u201d"
        try:
            if not isinstance(item, dict) or not isinstance(item.get("targets"), list):
                raise ValueError("It is not a campaign with a list of targets.")
            message = item.get("message")
            if isinstance(message, str):
                message = mended_text("message", message, repairs)
            targets = usable_targets(item["targets"], repairs)
            check_campaign(title, message, targets)
            first = first_with.setdefault(comparable(title), number)
            if first != number:
                raise ValueError(f"Campaign {first} of the file has this title too; only "
                                 "the first is imported.")
            entries.append((label, {"title": title, "message": message, "targets": targets},
                            repairs, None))
        except ValueError as error:
            entries.append((label, None, [], " ".join([str(error), *repairs])))
    return entries
