"""What posting needs on this computer: Edge at its standard places, Playwright
looked up without importing it, and a status line that says what to do."""

import importlib
import os
import sys
import tempfile
import unittest
from unittest import mock

import fake_playwright
from poster.posting.environment import environment_status, find_edge


class EnvironmentTest(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        self.root = temp.name

    def program_files(self, name, with_edge):
        folder = os.path.join(self.root, name)
        edge = os.path.join(folder, "Microsoft", "Edge", "Application", "msedge.exe")
        os.makedirs(os.path.dirname(edge))
        if with_edge:
            open(edge, "wb").close()
        return folder, edge

    def test_edge_is_looked_for_at_both_standard_paths(self):
        x86, x86_edge = self.program_files("x86", with_edge=True)
        native, native_edge = self.program_files("native", with_edge=True)
        empty, _ = self.program_files("empty", with_edge=False)
        cases = [
            ({"ProgramFiles(x86)": x86, "ProgramFiles": native}, x86_edge),
            ({"ProgramFiles(x86)": empty, "ProgramFiles": native}, native_edge),
            ({"ProgramFiles(x86)": empty, "ProgramFiles": empty}, None),
            ({}, None),
        ]
        for environ, expected in cases:
            with self.subTest(environ=environ):
                self.assertEqual(find_edge(environ), expected)

    def test_status_line_says_what_to_do_about_missing_parts(self):
        folder, edge = self.program_files("pf", with_edge=True)
        with fake_playwright.install(fake_playwright.Browser()):
            status = environment_status({"ProgramFiles": folder})
        self.assertEqual(status, f"Edge automation: ready | Edge: {edge}")
        with mock.patch.dict(sys.modules, {"playwright": None}):
            status = environment_status({})
        self.assertEqual(status, "Edge automation: Playwright is not installed. Run the "
                                 "installer again to install Playwright. | Edge: not found at "
                                 "its usual place. Install Microsoft Edge to post.")

    def test_playwright_is_not_imported_before_a_run(self):
        # A package that fails on import shows whether the program imports it.
        package = os.path.join(self.root, "playwright")
        os.makedirs(package)
        with open(os.path.join(package, "__init__.py"), "w") as stream:
            stream.write("raise ImportError('playwright was imported')\n")
        sys.path.insert(0, self.root)
        self.addCleanup(sys.path.remove, self.root)
        importlib.invalidate_caches()
        self.assertIn("Edge automation: ready", environment_status({}))
        self.assertNotIn("playwright", sys.modules)


if __name__ == "__main__":
    unittest.main()
