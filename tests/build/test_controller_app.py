"""cmake/make_controller_app.py: the app it writes runs the package as a program, and holds the
package's sources and, given the user guide, its page and pictures, and nothing else."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

BUILD_SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "cmake" / "make_controller_app.py"
REAL_PACKAGE = BUILD_SCRIPT.parents[1] / "controller" / "poster"
# A package in the controller's shape: its __main__ imports from a subpackage.
PACKAGE = {
    "__init__.py": "",
    "__main__.py": "import sys\nfrom poster.rules import plan\nprint(__name__, plan.__name__, sys.argv[1:])\n",
    "rules/__init__.py": "",
    "rules/plan.py": "",
}


class ControllerAppTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = pathlib.Path(folder.name)
        self.package = self.folder / "poster"
        self.app = self.folder / "Social_Media_Manager_Standalone.pyw"

    def write_package(self, files):
        for name, text in files.items():
            path = self.package / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)

    def build(self):
        return subprocess.run([sys.executable, "-B", BUILD_SCRIPT, self.app, self.package],
                              capture_output=True, text=True)

    def test_runs_the_package_main_as_the_program_with_its_arguments(self):
        self.write_package(PACKAGE)
        self.assertEqual(self.build().returncode, 0)
        shutil.rmtree(self.package)  # Whatever runs comes from the app.

        run = subprocess.run([sys.executable, "-B", self.app, "--campaign", "spring sale"],
                             capture_output=True, text=True)

        self.assertEqual(run.stderr, "")
        self.assertEqual(run.stdout, "__main__ poster.rules.plan ['--campaign', 'spring sale']\n")

    def test_holds_the_root_main_then_the_package_sources_by_name(self):
        self.write_package({**PACKAGE, "store/db.py": "", "rules/notes.txt": "",
                            "__pycache__/__main__.cpython-311.pyc": "", "rules/__pycache__/plan.py": ""})
        self.assertEqual(self.build().returncode, 0)

        with zipfile.ZipFile(self.app) as app:
            self.assertEqual(app.namelist(), ["__main__.py", "poster/__init__.py", "poster/__main__.py",
                                              "poster/rules/__init__.py", "poster/rules/plan.py",
                                              "poster/store/db.py"])

    def test_carries_the_guide_as_its_page_with_the_pictures_it_shows(self):
        guide = self.folder / "docs" / "user-guide.md"
        (guide.parent / "images").mkdir(parents=True)
        guide.write_text("# Guide\n\nFirst **use**.\n\n![The window](images/window.png)\n")
        for name in ("window.png", "not-shown.png"):
            (guide.parent / "images" / name).write_bytes(b"\x89PNG " + name.encode())
        build = subprocess.run([sys.executable, "-B", BUILD_SCRIPT, self.app, REAL_PACKAGE, guide],
                               capture_output=True, text=True)
        self.assertEqual(build.stderr, "")

        with zipfile.ZipFile(self.app) as app:
            guide_members = [name for name in app.namelist() if "/guide/" in name]
            self.assertEqual(guide_members, ["poster/guide/images/window.png",
                                             "poster/guide/user-guide.html"])
            self.assertIn("First <strong>use</strong>.",
                          app.read("poster/guide/user-guide.html").decode())
            self.assertEqual(app.read("poster/guide/images/window.png"), b"\x89PNG window.png")

    def test_a_folder_without_main_is_refused(self):
        self.write_package({"__init__.py": ""})

        build = self.build()

        self.assertNotEqual(build.returncode, 0)
        self.assertIn("has no __main__.py", build.stderr)
        self.assertFalse(self.app.exists())


if __name__ == "__main__":
    unittest.main()
