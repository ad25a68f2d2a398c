"""The last edits of a row, which tell which of two copies of it is newer.

Each edit of a campaign or an identity puts a new random token in front of its
revisions. When two computers edited apart, a copy whose newest token is among
the other's is an older state of it; when neither holds the other's newest
token, both were edited."""

import uuid

KEEP_REVISIONS = 32  # edits remembered; beyond them two edited copies count as both edited


def revised(revisions):
    """The revisions of a row after one more edit."""
    return " ".join([uuid.uuid4().hex[:8], *revisions.split()][:KEEP_REVISIONS])


def newest(here, there):
    """Which of two differing states of one row is the newer, from their
    revisions: "here", "there", or "both" when each was edited since the other."""
    # "": never edited, where every edit of the row started.
    here_tokens, there_tokens = here.split() or [""], there.split() or [""]
    if here_tokens[0] == there_tokens[0]:  # differing all the same: both edited
        return "both"
    if not there_tokens[0] or there_tokens[0] in here_tokens:
        return "here"
    if not here_tokens[0] or here_tokens[0] in there_tokens:
        return "there"
    return "both"
