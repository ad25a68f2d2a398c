"""Loads the shipped controller program as a module, for its tests."""

import importlib.machinery
import importlib.util
import pathlib
import sys

PROGRAM = (pathlib.Path(__file__).resolve().parents[2]
           / "payload" / "Social_Media_Manager_Standalone.pyw")


def load_program():
    # No __pycache__ beside the program: the payload folder is shipped as it is.
    sys.dont_write_bytecode = True
    loader = importlib.machinery.SourceFileLoader("quorvanta_controller", str(PROGRAM))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module
