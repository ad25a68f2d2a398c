"""What the lists of campaigns show, read a page at a time through the
store's CampaignOrder: the rows LongList and LongChoice ask for."""

from poster.checks import comparable


class CampaignRows:
    """Every campaign the search finds, keyed by id, labelled by title."""

    def __init__(self, order):
        self.order, self.search = order, ""  # search: what the user typed

    def count(self):
        return self.order.count(self.search)

    def rows(self, offset, limit):
        return self.order.page(self.search, offset, limit)

    def position(self, key):
        return self.order.position(self.search, key)

    def label(self, key):
        return self.order.title(key)


class ReportChoices:
    """What the Reports filter offers, keyed as history_query takes it: first
    everything (None), then every campaign the search finds by (id, None),
    then each deleted campaign that has runs by (None, its last title). Two
    of one title are told apart by their number, or as deleted. Everything
    is listed only while the search finds its label too, so that what the
    user types ("aut") lists first what it finds."""

    def __init__(self, order, everything):
        self.order, self.everything, self.search = order, everything, ""
        self.first, self.campaigns, self.deleted = 1, 0, []  # as counted last

    def count(self):
        self.first = int(comparable(self.search.strip()) in comparable(self.everything))
        self.campaigns = self.order.count(self.search)
        self.deleted = self.order.deleted_titles(self.search)
        return self.first + self.campaigns + len(self.deleted)

    def rows(self, offset, limit):
        found = [(None, self.everything)] if self.first and offset == 0 < limit else []
        first = max(offset - self.first, 0)
        found += [((campaign_id, None), title) for campaign_id, title in self.order.page(
            self.search, first, max(min(limit - len(found), self.campaigns - first), 0))]
        start = max(offset - self.first - self.campaigns, 0)
        found += [((None, title), title)
                  for title in self.deleted[start:start + limit - len(found)]]
        return self._labelled(found)

    def _labelled(self, rows):
        counts = self.order.title_counts([title for _, title in rows])
        deleted = set(self.order.deleted_titles()) if counts else set()

        def label(key, title):
            if key is None:
                return title
            if key[0] is None:
                return f"{title} (deleted)" if counts.get(title) else title
            shared = counts.get(title, 0) > 1 or title in deleted
            return f"{title} (#{key[0]})" if shared else title

        return [(key, label(key, title)) for key, title in rows]

    def position(self, key):
        if key is None:
            return 0 if self.first else None
        if key[0] is not None:
            place = self.order.position(self.search, key[0])
            return None if place is None else self.first + place
        if key[1] in self.deleted:
            return self.first + self.campaigns + self.deleted.index(key[1])
        return None

    def label(self, key):
        if key is None:
            return self.everything
        title = self.order.title(key[0]) if key[0] is not None else (
            key[1] if key[1] in self.order.deleted_titles() else None)
        return title and self._labelled([(key, title)])[0][1]
