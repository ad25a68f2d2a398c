"""The data folder under Documents: made when missing, and why the program
cannot keep its data there, in the user's words."""

import os
import sys
import tempfile

from poster.store.errors import StoreError


ON_WINDOWS = sys.platform == "win32"


class DataFolderError(StoreError):
    """No data can be kept in the data folder; the text says why and what to do."""


def controlled_folder_access(folder):
    """Why Windows refuses changes in a folder under Documents, most likely,
    and how to allow them: Windows Security's Controlled folder access keeps
    programs it does not know, pythonw.exe among them, from writing there."""
    program = sys.executable or "pythonw.exe"
    return (f"Windows did not let the program write in {folder}. The likely cause is "
            "Windows Security's \u201cControlled folder access\u201d, which keeps programs it "
            f"does not know, such as {os.path.basename(program)}, from writing in Documents. "
            "To allow the program, open Windows Security > Virus & threat protection > "
            "Ransomware protection > Allow an app through Controlled folder access, choose "
            f"\u201cAdd an allowed app\u201d and then {program}; then start the program again.")


def folder_problem(folder, error):
    """Why the data cannot be kept in folder, from the OSError met making or
    writing in it."""
    if isinstance(error, PermissionError) and ON_WINDOWS:
        return controlled_folder_access(folder)
    if isinstance(error, PermissionError):
        return (f"The program may not write in {folder}. Ask whoever looks after this computer "
                "to allow changes there, then start the program again.")
    return (f"The data folder {folder} could not be made: {error.strerror or error}. Check that "
            f"{os.path.dirname(folder)} exists and can be reached (a drive or network folder "
            "that is not connected cannot be), then start the program again.")


def make_data_folder(folder):
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as error:
        raise DataFolderError(folder_problem(folder, error)) from error


def why_no_file_can_be_made(folder):
    """folder_problem's words when no file can be made in folder, else None."""
    try:
        with tempfile.TemporaryFile(dir=folder):
            pass
    except OSError as error:
        return folder_problem(folder, error)
    return None
