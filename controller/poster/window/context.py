"""What every tab needs from the window, handed to it when it is made."""

import errno

from poster.store.errors import (
    DataBusy, DeletedMeanwhile, FREE_SPACE, SAVING_ELSEWHERE, StoreError)


REFRESH_MS = 2000  # how often the window looks at the data and the clock
# The longest a key or a button waits for another connection's transaction: a
# save of another window takes moments, a large change far longer.
ACTION_WAIT_SECONDS = 0.2
NOT_DONE_BUSY = (f"{SAVING_ELSEWHERE}, so this was not done; what you typed is kept. "
                 "Do it again once that is saved.")


class Context:
    """What every tab needs from the window, handed to it when it is made:
    the rules, the dialogs, the status line, and the window's reactions."""

    def __init__(self, planner, dialogs, status, changed, start_run, continue_run, jobs):
        self.planner, self.store, self.dialogs = planner, planner.store, dialogs
        self.jobs = jobs  # the window's JobLine: long work on a thread
        self.status = status  # sets the status line
        self.changed = changed  # call after a change: every tab shows the store anew
        self.start_run = start_run  # (campaign id, schedule row or None)
        self.continue_run = continue_run  # (run id)

    def may_change(self, refusal, question):
        """Whether to go on with a change: not when refusal (why it cannot be
        done, or None) says so, which is said before asking, for a yes would
        change nothing; else as the user answers question."""
        if refusal:
            self.dialogs.error(refusal)
            return False
        return self.dialogs.ask(question)

    def attempt(self, action, *arguments):
        """Run a change and say why it failed, if it did; return (done, result)."""
        try:
            return True, action(*arguments)
        except (ValueError, OSError, StoreError) as error:
            self.tell(error)
        return False, None

    def tell(self, error):
        """Say why a change failed, as attempt does (work done on a thread of
        its own hands its error over); any other error is the program's own."""
        if isinstance(error, ValueError):  # the user's input: the text says what to change
            self.dialogs.error(str(error))
        elif isinstance(error, DataBusy):  # nothing is wrong: no box to stop the typing
            self.status(NOT_DONE_BUSY)
        elif isinstance(error, DeletedMeanwhile):
            self.changed()
            self.dialogs.error(f"{error} The window shows what is there now; please try again.")
        elif isinstance(error, OSError) and error.errno == errno.ENOSPC:
            self.dialogs.error(f"The disk that holds {error.filename or 'the file'} is full, so "
                               f"it was not written. {FREE_SPACE}")
        elif isinstance(error, (OSError, StoreError)):
            self.dialogs.error(f"That did not work: {error}")
        else:
            raise error
