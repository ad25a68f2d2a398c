"""The program's words: counts with their noun, and texts that tell of success."""

MEDIA_NOUNS = ("picture or video", "pictures and videos")  # a campaign's files, as counted


def counted(number, one, many):
    """"1 picture", "2 pictures", "1,000 pictures"."""
    return f"{number:,} {one if number == 1 else many}"


def them(number):
    """What stands for a count of things later in the sentence: "it" for one."""
    return "it" if number == 1 else "them"


class Success(str):
    """A text that tells of something done, which the window shows in its
    success colour, not in the colour of a problem."""
