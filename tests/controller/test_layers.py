"""The package's layers: each module imports only its own layer and those
before it, so storage, rules, posting and reports never reach the window."""

import ast
import pathlib
import shutil
import tempfile
import unittest

PACKAGE = pathlib.Path(__file__).resolve().parents[2] / "controller" / "poster"
# In order; a module's layer is the longest prefix of its dotted name listed here.
LAYERS = (
    ("poster", "poster.paths", "poster.error_log", "poster.clock", "poster.checks"),
    ("poster.store",),
    ("poster.rules",),
    ("poster.posting",),
    ("poster.reports",),
    ("poster.sheets",),
    ("poster.window",),
    ("poster.start", "poster.__main__"),
)


def module_name(path, package):
    parts = path.relative_to(package.parent).with_suffix("").parts
    return ".".join(parts[:-1] if parts[-1] == "__init__" else parts)


def layer_of(name):
    found = [(len(prefix), index) for index, layer in enumerate(LAYERS) for prefix in layer
             if name == prefix or name.startswith(prefix + ".")]
    return max(found)[1] if found else None


def imported_modules(tree):
    """The package's modules an import names, wherever it stands in the module."""
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            yield from (alias.name for alias in node.names)
        elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
            # A module or a name in one: "from poster import window" is the window's layer.
            yield from (f"{node.module}.{alias.name}" for alias in node.names)


def layer_violations(package):
    """(module, imported module) for every import of a later layer."""
    found = []
    for path in sorted(package.rglob("*.py")):
        name = module_name(path, package)
        own = layer_of(name)
        if own is None:
            found.append((name, "(no layer)"))
            continue
        for imported in imported_modules(ast.parse(path.read_text(encoding="utf-8"))):
            if imported.split(".")[0] != "poster":
                continue
            other = layer_of(imported)
            if other is not None and other > own:
                found.append((name, imported))
    return sorted(set(found))


class LayerTest(unittest.TestCase):
    def test_no_module_imports_a_later_layer(self):
        self.assertEqual(layer_violations(PACKAGE), [])

    def test_storage_importing_the_window_is_found(self):
        with tempfile.TemporaryDirectory() as temp:
            copy = pathlib.Path(temp) / "poster"
            shutil.copytree(PACKAGE, copy)
            for module, line in (("store/backups.py", "from poster.window.widgets import quoted"),
                                 ("rules/planner.py", "import poster.posting.session"),
                                 ("checks.py", "from poster.store import store")):
                with self.subTest(module):
                    path = copy / module
                    original = path.read_text(encoding="utf-8")
                    path.write_text(original + f"\n\ndef late():\n    {line}\n",
                                    encoding="utf-8")
                    self.assertEqual(len(layer_violations(copy)), 1)
                    path.write_text(original, encoding="utf-8")

    def test_only_storage_and_the_export_speak_sqlite(self):
        # Everything else meets the store's own errors, in the user's words.
        speaking = {module_name(path, PACKAGE) for path in PACKAGE.rglob("*.py")
                    if "sqlite3" in imported_modules(ast.parse(path.read_text(encoding="utf-8")))}
        self.assertTrue(speaking)
        self.assertEqual({name for name in speaking if layer_of(name) not in (1, 4)}, set())

    def test_every_module_has_a_layer(self):
        names = [module_name(path, PACKAGE) for path in PACKAGE.rglob("*.py")]
        self.assertIn("poster.window.main_window", names)
        self.assertEqual([name for name in names if layer_of(name) is None], [])


if __name__ == "__main__":
    unittest.main()
