"""Builds the controller, a Python package, into one zip application (PEP 441), repeatably.

A root __main__.py that runs the package comes first, then every .py file of the package as
poster/<path> and, given the user guide's Markdown, the guide as the package's own page
(poster/guide/user-guide.html, made by the package's converter) with the pictures it shows,
all sorted by name. write_archive fixes dates, attributes and compression, so file times, the
checkout folder and the umask leave the bytes as they are.
Usage: make_controller_app.py <output> <package folder> [<user guide .md>]
"""
import pathlib
import sys

from make_payload_zip import write_archive

PACKAGE = "poster"
# Runs the package's own __main__ instead of importing from the package here: that module
# sets up error reporting before it imports anything else.
ROOT_MAIN = f'import runpy\nrunpy.run_module("{PACKAGE}", run_name="__main__", alter_sys=True)\n'


def package_sources(package_dir):
    """(member name, path) of each .py file under package_dir outside __pycache__, by name."""
    sources = []
    for path in package_dir.rglob("*.py"):
        relative = path.relative_to(package_dir)
        if path.is_file() and "__pycache__" not in relative.parts:
            sources.append((f"{PACKAGE}/{relative.as_posix()}", path))
    return sorted(sources)


def guide_members(package_dir, guide):
    """(member name, bytes) of the guide's page and pictures, made by the package's own
    converter, so the page is what the program would make of the text itself."""
    sys.path.insert(0, str(package_dir.parent))
    from poster.user_guide import SHIPPED_FOLDER, guide_from_markdown
    return [(f"{PACKAGE}/{SHIPPED_FOLDER}/{name}", data)
            for name, data in guide_from_markdown(guide).items()]


def main(output, package_dir, guide=None):
    package_dir = pathlib.Path(package_dir)
    if not (package_dir / "__main__.py").is_file():
        sys.exit(f"make_controller_app.py: {package_dir} has no __main__.py to run")
    members = [(name, path.read_bytes()) for name, path in package_sources(package_dir)]
    if guide:
        members += guide_members(package_dir, guide)
    write_archive(output, [("__main__.py", ROOT_MAIN.encode())] + sorted(members))


if __name__ == "__main__":
    main(*sys.argv[1:4])
