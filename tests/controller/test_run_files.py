"""A posting run's pictures and videos under the names the user gave them,
in a folder of the run's own that goes with the run, or at the next start
after a program was killed."""

import contextlib
import os
import signal
import subprocess
import sys
import tempfile
import textwrap
import unittest
from unittest import mock

import media_samples
from poster.posting.run_files import RunFiles
from poster.unfinished_files import remove_unfinished_files


class RunFilesTest(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        self.data, self.root = os.path.join(temp.name, "data"), os.path.join(temp.name, "run files")
        self.stored = [media_samples.write_sample(os.path.join(temp.name, "media"), name)
                       for name in ("photo.jpg", "clip.mp4")]
        self.files = list(zip(self.stored, ("Lake.jpg", "Our shop.mp4")))

    def test_files_are_linked_under_their_names_or_copied_where_no_link_is_made(self):
        for linked in (True, False):
            with self.subTest(linked=linked), (contextlib.nullcontext() if linked else
                                               mock.patch("os.link", side_effect=OSError)):
                files = RunFiles(self.data, self.root, self.files)
                paths = files.make()
                self.assertEqual([os.path.basename(path) for path in paths],
                                 ["Lake.jpg", "Our shop.mp4"])
                for path, stored in zip(paths, self.stored):
                    self.assertEqual(os.path.samefile(path, stored), linked)
                    with open(path, "rb") as handed, open(stored, "rb") as kept:
                        self.assertEqual(handed.read(), kept.read())
                files.remove()
                self.assertEqual(os.listdir(self.root), [])
                self.assertTrue(all(map(os.path.exists, self.stored)))

    def test_the_folder_of_a_killed_program_goes_at_the_next_start(self):
        program = textwrap.dedent(f"""
            import os, signal
            from poster.posting.run_files import RunFiles
            RunFiles({self.data!r}, {self.root!r}, {self.files!r}).make()
            os.kill(os.getpid(), signal.SIGKILL)
        """)
        killed = subprocess.run([sys.executable, "-c", program], check=False,
                                cwd=os.path.dirname(__file__))
        self.assertEqual(killed.returncode, -signal.SIGKILL)
        [left] = os.listdir(self.root)
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, left))),
                         ["Lake.jpg", "Our shop.mp4"])
        working = RunFiles(self.data, self.root, self.files)  # another window's run, at work
        working.make()
        remove_unfinished_files(self.data)
        self.assertEqual(os.listdir(self.root), [os.path.basename(working.unfinished.part)])
        self.assertTrue(all(map(os.path.exists, self.stored)))
        working.remove()


if __name__ == "__main__":
    unittest.main()
