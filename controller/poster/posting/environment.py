"""What posting needs on this computer (Playwright, Edge) and what a post may hold."""

import importlib.util
import os

from poster.checks import FACEBOOK_POST_LIMIT


EDGE_RELATIVE = os.path.join("Microsoft", "Edge", "Application", "msedge.exe")
EDGE_ROOT_VARIABLES = ("ProgramFiles(x86)", "ProgramFiles")


def message_length(message):
    """The message's length against Facebook's limit; True with it when over."""
    if len(message) > FACEBOOK_POST_LIMIT:
        return (f"{len(message):,} characters: more than the {FACEBOOK_POST_LIMIT:,} Facebook "
                "takes in one post. Shorten the message."), True
    return f"{len(message):,} of {FACEBOOK_POST_LIMIT:,} characters", False


def find_edge(environ=None):
    environ = os.environ if environ is None else environ
    for variable in EDGE_ROOT_VARIABLES:
        root = environ.get(variable)
        if root and os.path.isfile(os.path.join(root, EDGE_RELATIVE)):
            return os.path.join(root, EDGE_RELATIVE)
    return None


def playwright_installed():
    # find_spec looks the package up without importing it, which keeps start-up fast.
    try:
        return importlib.util.find_spec("playwright") is not None
    except (ImportError, ValueError):
        return False


def environment_status(environ=None):
    """One line on what posting needs, saying what to do about anything missing."""
    # Playwright is named only where the user must install it.
    parts = ["Edge automation: ready" if playwright_installed()
             else "Edge automation: Playwright is not installed. Run the installer again to "
                  "install Playwright."]
    edge = find_edge(environ)
    parts.append(f"Edge: {edge}" if edge else
                 "Edge: not found at its usual place. Install Microsoft Edge to post.")
    return " | ".join(parts)
