"""The log beside the data: each entry says when and in which version."""

import os
import re
import tempfile
import unittest

from poster.error_log import log_error
from poster.paths import LOG_FILE_NAME
from poster.version import VERSION


class ErrorLogTest(unittest.TestCase):
    def test_each_entry_carries_the_time_and_the_version(self):
        with tempfile.TemporaryDirectory() as folder:
            for text in ("Backup failed: disk full", "Traceback (most recent call last):\n  ..."):
                self.assertEqual(log_error(folder, text), os.path.join(folder, LOG_FILE_NAME))
            with open(os.path.join(folder, LOG_FILE_NAME), encoding="utf-8") as log:
                entries = re.findall(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d) \[([^]]+)\] (\S+)",
                                     log.read(), re.MULTILINE)
        self.assertEqual([entry[1:] for entry in entries],
                         [(VERSION, "Backup"), (VERSION, "Traceback")])


if __name__ == "__main__":
    unittest.main()
