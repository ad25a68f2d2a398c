"""The posting history as rows of text, and its export to CSV on a thread of its own."""

import contextlib
import csv
import os
import sqlite3
import threading

from poster.clock import utc_from_text
from poster.unfinished_files import UnfinishedFile
from poster.store.connection import open_read_only, TEXT_FACTORY
from poster.store.history import history_query
from poster.rules.times import shown_local


OUTCOME_LABELS = {"waiting": "Waiting", "opened": "Opened", "failed": "Failed to open",
                  "posted": "Posted", "skipped": "Skipped", "unmarked": "Not marked",
                  "not_opened": "Not opened", "interrupted": "Interrupted",
                  "not_started": "Not started"}


REPORT_COLUMNS = ("Started", "Campaign", "Identity", "Target", "Outcome", "Detail")


def report_row(row, zone=None):
    """One target of the history as text, times in local time, as shown and exported."""
    return (shown_local(utc_from_text(row["started_utc"]), zone), row["campaign_title"],
            row["identity_name"], row["url"], OUTCOME_LABELS.get(row["outcome"], row["outcome"]),
            row["detail"])


def report_rows(history, zone=None):
    return [report_row(row, zone) for row in history]


FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")


def spreadsheet_safe(cell):
    """The cell as a spreadsheet shows it without running it: text that starts
    like a formula gets a leading apostrophe, which makes it plain text."""
    if isinstance(cell, str) and cell.startswith(FORMULA_STARTS):
        return "'" + cell
    return cell


def export_csv(path, rows):
    """Write the rows, any iterable, one at a time under the report's headings."""
    # utf-8-sig: Excel takes a file without the mark for the local code page.
    with open(path, "w", newline="", encoding="utf-8-sig") as stream:
        writer = csv.writer(stream)
        writer.writerow(REPORT_COLUMNS)
        writer.writerows([spreadsheet_safe(cell) for cell in row] for row in rows)


class ExportCancelled(Exception):
    pass


class HistoryExport(threading.Thread):
    """Writes the whole filtered history to a CSV file on a thread and a
    connection of its own, row by row, so that neither the window nor memory
    waits for a million rows. It writes to a temporary name that becomes the
    chosen one only when complete: a cancelled or failed export leaves no half
    file. `written` counts the rows so far; `error` says why it failed."""

    def __init__(self, database, path, zone=None, **query):
        super().__init__(name="history-export", daemon=True)
        self.database, self.path, self.zone, self.query = database, path, zone, query
        self.written, self.error = 0, None
        self.cancelled = threading.Event()

    def cancel(self):
        self.cancelled.set()

    def run(self):
        unfinished = None
        try:
            # Recorded under the data folder: a program killed meanwhile leaves
            # no half file that the next start does not remove.
            unfinished = UnfinishedFile(os.path.dirname(os.path.abspath(self.database)),
                                        self.path)
            with contextlib.closing(open_read_only(self.database)) as db:
                db.row_factory = sqlite3.Row
                db.text_factory = TEXT_FACTORY
                export_csv(unfinished.part,
                           self._rows(db.execute(*history_query(**self.query))))
            os.replace(unfinished.part, self.path)
        except ExportCancelled:
            self.error = "The export was cancelled; no file was written."
        except (OSError, sqlite3.Error) as error:
            self.error = f"The export did not work: {error}"
        finally:
            if unfinished:
                with contextlib.suppress(OSError):
                    os.remove(unfinished.part)
                unfinished.done()

    def _rows(self, history):
        for row in history:
            if self.cancelled.is_set():
                raise ExportCancelled()
            yield report_row(row, self.zone)
            self.written += 1
