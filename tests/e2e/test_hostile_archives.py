"""Launchers built around damaged and hostile archives show their exact error and write
nothing outside the setup folder."""
import os
import pathlib
import unittest

from wine_session import Display, WineSession

HOSTILE = pathlib.Path(os.environ["QUORVANTA_HOSTILE_LAUNCHERS"])
PREFIX = "Quorvanta installation could not start: "
LOCALAPPDATA = "C:\\users\\tester\\Local"
SETUP_FOLDER = LOCALAPPDATA + "\\QuorvantaInstaller\\setup-v1"
FIRST = ("first.txt", b"written before the bad member\n")

# case -> (box text after the prefix, files left in the setup folder)
CASES = {
    "escape": ('unexpected installer file "../evil.txt"', {FIRST}),
    "checksum": ("zip: checksum error", {FIRST, ("damaged.txt", b"data whose checksum lies\n")}),
    "method": ("zip: unsupported compression algorithm", {FIRST}),
    "oversize": ("unexpected file size", {FIRST}),
    "truncated": ("zip: not a valid zip file", set()),
    "nul": ('unexpected installer file "INSTALL_SOCIAL_POSTER.ps1\\x00x"', {FIRST}),
    "device": ('unexpected installer file "CON.txt"', {FIRST}),
    "control": ('unexpected installer file "tab\\there.txt"', {FIRST}),
    "stream": ('unexpected installer file "first.txt:hidden"', {FIRST}),
    "trailing_dot": ('unexpected installer file "INSTALL_SOCIAL_POSTER.ps1."', {FIRST}),
    "trailing_blank": ('unexpected installer file "INSTALL_SOCIAL_POSTER.ps1 "', {FIRST}),
}


class HostileArchiveTest(unittest.TestCase):
    def test_each_archive_shows_its_error_and_stays_inside_the_setup_folder(self):
        with Display() as display:
            for case, (message, expected_files) in CASES.items():
                with self.subTest(case):
                    wine = WineSession(display)
                    try:
                        result = wine.run(HOSTILE / case / "QuorvantaSocialMediaPosterSetup.exe", LOCALAPPDATA)
                        self.assertEqual(result.boxes, [PREFIX + message],
                                         f"status {result.status}; Wine wrote:\n{result.trace}")
                        self.assertEqual(result.status, 1)
                        local = wine.host_path(LOCALAPPDATA)
                        written = {p.relative_to(local).as_posix() for p in local.rglob("*") if p.is_file()}
                        setup = wine.host_path(SETUP_FOLDER)
                        self.assertEqual(written, {f"QuorvantaInstaller/setup-v1/{name}" for name, _ in expected_files})
                        for name, content in expected_files:
                            self.assertEqual((setup / name).read_bytes(), content)
                    finally:
                        wine.close()


if __name__ == "__main__":
    unittest.main()
