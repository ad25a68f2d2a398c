"""The program's entry: started by a Python too old for it, it says which one it
needs before any of its modules is read."""

import ast
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

MAIN = pathlib.Path(__file__).resolve().parents[2] / "controller" / "poster" / "__main__.py"

# Runs the entry as `python -m poster` does, under the version given, and says
# afterwards whether the rest of the program was imported.
RUN_AS = """
import atexit, runpy, sys
sys.version_info = {version!r}
atexit.register(lambda: print("imported the program:", "poster.start" in sys.modules))
runpy.run_module("poster", run_name="__main__", alter_sys=True)
"""


def run_entry(version):
    with tempfile.TemporaryDirectory() as home:
        # No Tk window: the text comes on stderr; whatever the program writes stays in home.
        environment = {**os.environ, "HOME": home, "LOCALAPPDATA": home}
        environment.pop("DISPLAY", None)
        return subprocess.run([sys.executable, "-c", RUN_AS.format(version=version)],
                              capture_output=True, text=True, env=environment, timeout=60)


class OldPythonTest(unittest.TestCase):
    def test_an_older_python_is_told_the_version_needed_and_nothing_else_runs(self):
        for version in [(3, 10, 13, "final", 0), (3, 9, 18, "final", 0), (3, 6, 15, "final", 0)]:
            with self.subTest(version=version):
                result = run_entry(version)
                self.assertEqual(result.returncode, 1, result.stderr)
                shown = "%d.%d.%d" % version[:3]
                self.assertIn(f"needs Python 3.11 or later, but it was started with Python {shown}",
                              result.stderr)
                self.assertIn("Run the installer again", result.stderr)
                self.assertIn("imported the program: False", result.stdout)

    def test_python_3_11_goes_on_to_the_program(self):
        result = run_entry((3, 11, 0, "final", 0))
        self.assertIn("imported the program: True", result.stdout)
        self.assertNotIn("needs Python", result.stderr)

    def test_an_old_python_can_read_the_entry(self):
        # Its own grammar, not ours: a newer construct here would be a SyntaxError
        # there, shown to nobody under pythonw.
        ast.parse(MAIN.read_text(encoding="utf-8"), feature_version=(3, 6))


if __name__ == "__main__":
    unittest.main()
