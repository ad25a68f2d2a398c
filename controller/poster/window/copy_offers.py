"""Copies of the data beside it, from other computers or set aside as damaged:
offered at start, told of when one appears, merged or set aside as the user
chooses."""

import os

from poster.store.errors import StoreError
from poster.rules.copies import Copies
from poster.rules.jobs import Job, on_own_connection

MENU_LABEL = "Copies from other co&mputers\u2026"


class CopyOffers:
    """Asks the user about each copy beside the data; the rules do the rest, a
    merge on a thread with a connection of its own (see rules/jobs.py) while
    the window holds still."""

    def __init__(self, context, jobs, zone=None):
        self.context, self.jobs, self.zone = context, jobs, zone
        self.copies = Copies(context.store, zone)

    def at_start(self, finished):
        """Ask about every copy; finished(what was done, for the notices)."""
        self._ask_about(self.copies.new_ones(), [], finished)

    def from_menu(self, finished):
        found = self.copies.found()
        if not found:
            self.context.dialogs.info("There is no copy of your data from another computer "
                                      "beside it.")
            finished([])
            return
        self._ask_about(found, [], finished)

    def told_of_new(self):
        """Notices of the copies that appeared since the last look, without asking:
        a question popping up would stop the user's typing."""
        notices = []
        for copy in self.copies.new_ones():
            try:
                text, _ = self.copies.describe(copy)
            except (StoreError, OSError) as error:  # being written by the sync program, perhaps
                why = str(getattr(error, "strerror", None) or error).rstrip(".")
                text = (f"A copy of your data, {os.path.basename(copy.path)}, appeared beside "
                        f"it; it cannot be read yet: {why}.")
            notices.append(f"{text} Choose File > {MENU_LABEL.replace('&', '')} to merge it "
                           "or set it aside.")
        return notices

    def _ask_about(self, found, done, finished):
        for place, copy in enumerate(found):
            described, result = self.context.attempt(self.copies.describe, copy)
            if not described:
                continue
            text, can_merge = result
            if self.context.store.read_only:
                can_merge = False
            answer = self.context.dialogs.choose_copy_action(text, can_merge)
            if answer == "merge" and not self.jobs.busy():
                self._merge(copy, lambda said: self._ask_about(found[place + 1:], done + said,
                                                               finished))
                return
            if answer == "merge":
                self.context.dialogs.info(f"{self.jobs.job.what} just now; merge the copy "
                                          "once that is done.")
            elif answer is not None:
                set_aside, said = self.context.attempt(self.copies.set_aside, copy)
                done += [said] if set_aside else []
        if done:
            self.context.changed()
        finished(done)

    def _merge(self, copy, then):
        name = os.path.basename(copy.path)
        self.jobs.run(Job(f"Merging {name}", on_own_connection(
            self.context.store.path, lambda store, _job: Copies(store, self.zone).merge(copy))),
            lambda job: then(self._merged(job, name)), lambda _job: "", holding=True)

    def _merged(self, job, name):
        if job.cancelled:
            return [f"The merge of {name} was cancelled; your data is as it was."]
        if job.error is not None:
            self.context.tell(job.error)
            return []
        return [job.result]
