"""Builds the controller, a Python package, into one zip application (PEP 441), repeatably.

A root __main__.py that runs the package comes first, then every .py file of the package as
poster/<path>, sorted by name. write_archive fixes dates, attributes and compression, so file
times, the checkout folder and the umask leave the bytes as they are.
Usage: make_controller_app.py <output> <package folder>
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


def main(output, package_dir):
    package_dir = pathlib.Path(package_dir)
    if not (package_dir / "__main__.py").is_file():
        sys.exit(f"make_controller_app.py: {package_dir} has no __main__.py to run")
    members = [("__main__.py", ROOT_MAIN.encode())]
    members += [(name, path.read_bytes()) for name, path in package_sources(package_dir)]
    write_archive(output, members)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
