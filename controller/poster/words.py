"""Counts as the program writes them: the number with its noun."""

MEDIA_NOUNS = ("picture or video", "pictures and videos")  # a campaign's files, as counted


def counted(number, one, many):
    """"1 picture", "2 pictures", "1,000 pictures"."""
    return f"{number:,} {one if number == 1 else many}"
