"""File > Import campaigns from CSV and Export campaigns to CSV."""

from poster.sheets import export_campaigns, import_campaign_rows, review_campaign_sheet


class CampaignSheets:
    """File > Import campaigns from CSV and Export campaigns to CSV."""

    def __init__(self, context):
        self.context, self.store, self.dialogs = context, context.store, context.dialogs

    def export(self):
        path = self.dialogs.save_file("Export campaigns", "campaigns.csv")
        campaigns = self.store.campaigns()
        if path and self.context.attempt(export_campaigns, path, campaigns,
                                         self.store.identities(), self.store.media_path)[0]:
            self.context.status(f"Exported {len(campaigns)} campaign(s) to {path}.")

    def import_file(self):
        path = self.dialogs.open_file("Import campaigns")
        if not path:
            return
        done, rows = self.context.attempt(review_campaign_sheet, path, self.store)
        if not done:
            return
        if not self.dialogs.review_import(rows):
            self.context.status("Nothing was imported.")
            return
        done, count = self.context.attempt(import_campaign_rows, self.store, rows)
        if done:
            self.context.changed()
            self.context.status(f"Imported {count} campaign(s) from {path}; "
                                f"{len(rows) - count} row(s) left out.")
