"""Form fields, each reading what is on screen and showing a stored value, and
the campaign form made of them."""

import tkinter as tk
from tkinter import ttk

from poster.posting.environment import message_length
from poster.window.widgets import scrolled, tab_moves_focus
from poster.window.media_list import MediaField


class EntryField:
    def __init__(self, widget):
        self.widget = widget

    def get(self):
        return self.widget.get().strip()

    def set(self, value):
        self.widget.delete(0, "end")
        self.widget.insert(0, value or "")


class TextField:
    """A text box; with lines=True its value is the list of its non-blank lines."""

    def __init__(self, widget, lines=False):
        self.widget, self.lines = widget, lines

    def get(self):
        text = self.widget.get("1.0", "end-1c")
        return [line.strip() for line in text.splitlines() if line.strip()] if self.lines else text

    def set(self, value):
        self.widget.delete("1.0", "end")
        self.widget.insert("1.0", "\n".join(value or ()) if self.lines else value or "")


class ChoiceField:
    """A drop-down of records chosen by key, not by label: when a record is
    renamed elsewhere the new label shows and the choice stays."""

    def __init__(self, widget):
        self.widget, self.chosen, self.pairs, self.labels = widget, None, [], {}
        self.listed = True  # whether the drop-down's list holds the pairs
        widget.configure(postcommand=self._list)
        widget.bind("<<ComboboxSelected>>", self._on_chosen)

    def set_choices(self, pairs):
        """pairs: (key, label), in the order shown. The drop-down's list is
        made when it opens: thousands of campaigns cost nothing until then."""
        pairs = list(pairs)
        if pairs != self.pairs:
            self.pairs, self.labels, self.listed = pairs, dict(pairs), False
        self.set(self.chosen)

    def _list(self):
        if not self.listed:
            self.widget.configure(values=[label for _, label in self.pairs])
            self.listed = True

    def get(self):
        return self.chosen

    def set(self, value):
        self.chosen = value if value in self.labels else None
        self.widget.set(self.labels.get(self.chosen, ""))  # None may have a label: "All ..."

    def _on_chosen(self, _event=None):
        self._list()
        index = self.widget.current()
        self.chosen = self.pairs[index][0] if index >= 0 else None


class CampaignForm:
    """The campaign on screen: read it, show a stored campaign, and tell
    whether it differs from one. A new field is one more entry in `fields`."""

    def __init__(self, parent, context):
        parent.columnconfigure(1, weight=1)
        ttk.Label(parent, text="Title").grid(row=0, column=0, sticky="w")
        title = ttk.Entry(parent)
        title.grid(row=0, column=1, sticky="ew", pady=2)
        ttk.Label(parent, text="Posts as").grid(row=1, column=0, sticky="w", padx=(0, 6))
        identity = ttk.Combobox(parent, state="readonly")
        identity.grid(row=1, column=1, sticky="ew", pady=2)
        ttk.Label(parent, text="Message").grid(row=2, column=0, columnspan=2, sticky="w")
        frame = ttk.Frame(parent)
        frame.grid(row=3, column=0, columnspan=2, sticky="nsew")
        message = scrolled(frame, tk.Text(frame, width=40, height=5, wrap="word", undo=True))
        self.length_label = ttk.Label(frame)
        self.length_label.grid(row=1, column=0, sticky="w")
        message.bind("<<Modified>>", self._show_length)
        ttk.Label(parent, text="Targets: Facebook Page, profile or group addresses "
                               "(https://www.facebook.com/...), one a line"
                  ).grid(row=4, column=0, columnspan=2, sticky="w")
        frame = ttk.Frame(parent)
        frame.grid(row=5, column=0, columnspan=2, sticky="nsew")
        targets = scrolled(frame, tk.Text(frame, width=40, height=3, wrap="none"),
                           horizontal=True)
        for text in (message, targets):
            tab_moves_focus(text)
        self.media = MediaField(parent, context)
        self.media.frame.grid(row=6, column=0, columnspan=2, sticky="nsew", pady=(4, 0))
        parent.rowconfigure(3, weight=3)
        parent.rowconfigure(5, weight=2)
        self.title_entry, self.identity_choice = title, identity
        self.message_text, self.targets_text = message, targets
        # key: (field, how a change to it is named to the user)
        self.fields = {"title": (EntryField(title), "the title"),
                       "identity_id": (ChoiceField(identity), "who it posts as"),
                       "message": (TextField(message), "the message"),
                       "targets": (TextField(targets, lines=True), "the targets"),
                       "media": (self.media, "the pictures and videos")}
        self._show_length()

    def _show_length(self, _event=None):
        text, over = message_length(self.message_text.get("1.0", "end-1c"))
        self.length_label.configure(text=text, foreground="#a00000" if over else "")
        self.message_text.edit_modified(False)  # so that the next change tells again

    def set_identities(self, identities):
        self.fields["identity_id"][0].set_choices([(row["id"], row["name"]) for row in identities])

    def read(self):
        return {key: field.get() for key, (field, _) in self.fields.items()}

    def show(self, campaign):
        for key, (field, _) in self.fields.items():
            field.set(campaign[key] if campaign else None)

    def differs_from(self, campaign):
        form = self.read()
        if campaign is None:  # a new campaign: the identity alone is no work to lose
            return any(value.strip() if isinstance(value, str) else value
                       for key, value in form.items() if key != "identity_id")
        return form != {key: campaign[key] for key in form}

    def names(self, keys):
        """How changes to the fields of keys are named to the user."""
        return [name for key, (_, name) in self.fields.items() if key in keys]
