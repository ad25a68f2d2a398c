"""The store's own errors, which callers meet instead of SQLite's."""

class ChangedMeanwhile(Exception):
    """Another window changed or deleted the row since it was read; `newer`
    holds the row as it is now, or None when it is gone."""

    def __init__(self, newer):
        super().__init__("changed in another window")
        self.newer = newer


class DatabaseTooNew(Exception):
    pass


class DamagedDatabase(Exception):
    pass
