"""The user guide's files, for the browser: in the shipped file the page the
build made from docs/user-guide.md and its pictures, carried as members of the
package (guide/); run from the source, the same text made into the page now,
so that what a developer sees is the text as it stands."""

import importlib.resources
import os
import pathlib
import tempfile

from poster.markdown_page import page, pictures
from poster.paths import APP_NAME

PAGE_NAME = "user-guide.html"
SHIPPED_FOLDER = "guide"  # inside the package: guide/user-guide.html, guide/images/...
SOURCE_GUIDE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "user-guide.md"
TITLE = f"{APP_NAME}: user guide"
# One folder, written again each time: opening the guide often leaves one copy.
OPEN_FOLDER_NAME = f"{APP_NAME} guide"


def guide_from_markdown(markdown_path):
    """{name: bytes} of the page made from a Markdown file and every picture it
    shows, named as the page names them (images/...)."""
    markdown_path = pathlib.Path(markdown_path)
    markdown = markdown_path.read_text(encoding="utf-8")
    files = {PAGE_NAME: page(markdown, TITLE).encode("utf-8")}
    for picture in pictures(markdown):
        files[picture] = (markdown_path.parent / picture).read_bytes()
    return files


def shipped_guide():
    """The guide the build put into the package, or None when there is none."""
    folder = importlib.resources.files("poster").joinpath(SHIPPED_FOLDER)
    if not folder.joinpath(PAGE_NAME).is_file():
        return None
    files, pending = {}, [(folder, "")]
    while pending:
        here, prefix = pending.pop()
        for entry in here.iterdir():
            if entry.is_dir():
                pending.append((entry, f"{prefix}{entry.name}/"))
            else:
                files[prefix + entry.name] = entry.read_bytes()
    return files


def guide_files():
    """{name: bytes} of the guide, shipped or from the source; OSError when
    neither is there (a package copied without its guide)."""
    shipped = shipped_guide()
    return shipped if shipped is not None else guide_from_markdown(SOURCE_GUIDE)


def write_guide(folder=None):
    """Write the guide where a browser can read it, by default into a folder of
    the system's temporary folder; return the page's path."""
    folder = folder or os.path.join(tempfile.gettempdir(), OPEN_FOLDER_NAME)
    for name, data in guide_files().items():
        path = os.path.join(folder, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as stream:
            stream.write(data)
    return os.path.join(folder, PAGE_NAME)
