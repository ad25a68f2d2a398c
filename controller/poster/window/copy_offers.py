"""Copies of the data beside it, from other computers or set aside as damaged:
offered at start, told of when one appears, merged or set aside as the user
chooses."""

import os

from poster.store.errors import StoreError
from poster.rules.copies import Copies

MENU_LABEL = "Copies from other co&mputers\u2026"


class CopyOffers:
    """Asks the user about each copy beside the data; the rules do the rest."""

    def __init__(self, context, zone=None):
        self.context = context
        self.copies = Copies(context.store, zone)

    def at_start(self):
        """Ask about every copy; return what was done, for the notices."""
        return self._ask_about(self.copies.new_ones())

    def from_menu(self):
        found = self.copies.found()
        if not found:
            self.context.dialogs.info("There is no copy of your data from another computer "
                                      "beside it.")
            return []
        return self._ask_about(found)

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

    def _ask_about(self, found):
        done = []
        for copy in found:
            described, result = self.context.attempt(self.copies.describe, copy)
            if not described:
                continue
            text, can_merge = result
            if self.context.store.read_only:
                can_merge = False
            answer = self.context.dialogs.choose_copy_action(text, can_merge)
            if answer is None:
                continue
            action = self.copies.merge if answer == "merge" else self.copies.set_aside
            finished, said = self.context.attempt(action, copy)
            if finished:
                done.append(said)
        if done:
            self.context.changed()
        return done
