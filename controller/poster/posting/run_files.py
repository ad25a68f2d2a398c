"""A posting run's pictures and videos under the names the user gave them.
The program's own copies are named by their content, and a page takes a
file's name from its path (Facebook may show a video's as its title), so Edge
is handed hard links to them (copies where the file system makes none, as
across drives) named as the user named them, in a folder of the run's own in
the local application data, where no sync program uploads them again. The
folder is recorded as an unfinished file: what a killed program left goes at
the next start."""

import os
import shutil

from poster.unfinished_files import unfinished_folder


class RunFiles:
    """files: (the stored copy's path, the name to hand it under) each, the
    names distinct; data_folder: where the folder's record goes; root: the
    folder under which the run's own is made."""

    def __init__(self, data_folder, root, files):
        self.data_folder, self.root, self.files = data_folder, root, list(files)
        self.unfinished = None

    def stored_paths(self):
        return [stored for stored, _ in self.files]

    def make(self):
        """Make the run's folder; return the paths to hand Edge. OSError when
        one cannot be made, leaving no folder."""
        self.unfinished = unfinished_folder(self.data_folder, os.path.join(self.root, "run"))
        try:
            return [self._named(stored, name) for stored, name in self.files]
        except OSError:
            self.remove()
            raise

    def _named(self, stored, name):
        path = os.path.join(self.unfinished.part, name)
        try:
            os.link(stored, path)
        except OSError:
            shutil.copyfile(stored, path)
        return path

    def remove(self):
        """Remove the run's folder, once Edge has let go of the files."""
        if self.unfinished is not None:
            self.unfinished.discard()
            self.unfinished = None
