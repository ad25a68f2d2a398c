"""File > Import and Export of campaigns and of lists of targets, as CSV files."""

import collections

from poster.sheets import (
    export_campaigns, export_lists, import_campaign_rows, import_list_rows,
    review_campaign_sheet, review_list_sheet)


# kind: as the review dialog knows it; what: the user's word for the content.
Sheet = collections.namedtuple("Sheet", "kind what file_name export review save")


def export_all_campaigns(path, store):
    campaigns = store.campaigns()
    export_campaigns(path, campaigns, store.identities(), store.media_path, store.target_lists())
    return f"{len(campaigns)} campaign(s)"


def export_all_lists(path, store):
    lists = [store.target_list(list_id) for list_id, _ in store.target_lists()]
    export_lists(path, lists)
    return f"{len(lists)} list(s)"


def import_lists(store, rows):
    lists, targets = import_list_rows(store, rows)
    return f"{lists} list(s) with {targets} target(s)"


def import_campaigns(store, rows):
    return f"{import_campaign_rows(store, rows)} campaign(s)"


CAMPAIGN_SHEET = Sheet("campaigns", "campaigns", "campaigns.csv", export_all_campaigns,
                       review_campaign_sheet, import_campaigns)
LIST_SHEET = Sheet("lists", "lists", "lists.csv", export_all_lists, review_list_sheet,
                   import_lists)


class CampaignSheets:
    """File > Import ... from CSV and Export ... to CSV, of campaigns or of
    lists (sheet: CAMPAIGN_SHEET or LIST_SHEET)."""

    def __init__(self, context, sheet=CAMPAIGN_SHEET):
        self.context, self.store, self.dialogs = context, context.store, context.dialogs
        self.sheet = sheet

    def export(self):
        path = self.dialogs.save_file(f"Export {self.sheet.what}", self.sheet.file_name)
        if not path:
            return
        done, written = self.context.attempt(self.sheet.export, path, self.store)
        if done:
            self.context.status(f"Exported {written} to {path}.")

    def import_file(self):
        path = self.dialogs.open_file(f"Import {self.sheet.what}")
        if not path:
            return
        done, rows = self.context.attempt(self.sheet.review, path, self.store)
        if not done:
            return
        if not self.dialogs.review_import(rows, self.sheet.kind):
            self.context.status("Nothing was imported.")
            return
        done, saved = self.context.attempt(self.sheet.save, self.store, rows)
        if done:
            self.context.changed()
            left_out = sum(bool(row.problems) for row in rows)
            self.context.status(f"Imported {saved} from {path}; {left_out} row(s) left out.")
