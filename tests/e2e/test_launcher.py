"""The real launcher under Wine: success, rerun, arguments, and the failures a user can meet."""
import os
import pathlib
import unittest

from wine_session import DisplayTestCase, WineSession

LAUNCHER = pathlib.Path(os.environ["QUORVANTA_LAUNCHER"])
PAYLOAD = pathlib.Path(os.environ["QUORVANTA_PAYLOAD_DIR"])
PAYLOAD_FILES = ["Social_Media_Manager_Standalone.pyw", "setup_requirements.ps1",
                 "INSTALL_SOCIAL_POSTER.ps1"]
PREFIX = "Quorvanta installation could not start: "
# A user name with a blank, and a value ending in a separator.
LOCALAPPDATA = "C:\\users\\Ann Lee\\AppData\\Local\\"
SETUP_FOLDER = "C:\\users\\Ann Lee\\AppData\\Local\\QuorvantaInstaller\\setup-v1"
POWERSHELL = "C:\\windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe"


class LauncherTest(DisplayTestCase):
    launcher = LAUNCHER

    def setUp(self):
        self.wine = WineSession(self.display)
        self.addCleanup(self.wine.close)

    def setup_folder(self):
        return self.wine.host_path(SETUP_FOLDER)

    def assert_installed_and_window_opened(self, result):
        self.assertEqual(result.boxes, [])
        self.assertEqual(result.status, 0)
        for name in PAYLOAD_FILES:
            self.assertEqual((self.setup_folder() / name).read_bytes(), (PAYLOAD / name).read_bytes(), name)
        self.assertEqual(self.wine.recorded_shell_call(), (
            f'"{POWERSHELL}" -NoLogo -NoProfile -ExecutionPolicy Bypass -File '
            f'"{SETUP_FOLDER}\\INSTALL_SOCIAL_POSTER.ps1"',
            SETUP_FOLDER))

    def test_extracts_the_payload_and_opens_powershell_on_the_install_script(self):
        self.assert_installed_and_window_opened(self.wine.run(self.launcher, LOCALAPPDATA))

    def test_arguments_change_nothing(self):
        result = self.wine.run(self.launcher, LOCALAPPDATA, ["/S", "--help", "C:\\elsewhere"])
        self.assert_installed_and_window_opened(result)
        self.assertFalse(self.wine.host_path("C:\\elsewhere").exists())

    def test_second_run_replaces_changed_files_and_keeps_files_placed_by_hand(self):
        self.wine.run(self.launcher, LOCALAPPDATA)
        (self.setup_folder() / "setup_requirements.ps1").write_bytes(b"changed by hand")
        (self.setup_folder() / "notes.txt").write_bytes(b"mine")

        self.assert_installed_and_window_opened(self.wine.run(self.launcher, LOCALAPPDATA))
        self.assertEqual((self.setup_folder() / "notes.txt").read_bytes(), b"mine")

    def test_missing_local_app_data_shows_one_box_and_ends_with_status_1(self):
        for value in ("--empty", "--unset"):
            with self.subTest(value):
                result = self.wine.run(self.launcher, value)
                self.assertEqual(result.boxes, [PREFIX + "Windows LOCALAPPDATA folder not available"])
                self.assertEqual(result.status, 1)
                self.assertIsNone(self.wine.recorded_shell_call())

    def test_setup_folder_that_cannot_be_made_shows_mkdir_with_the_system_message(self):
        # A file stands where a parent folder belongs; the text comes from Wine's message table.
        result = self.wine.run(self.launcher, "C:\\windows\\win.ini")
        self.assertEqual(result.boxes, [PREFIX + "mkdir C:\\windows\\win.ini: File already exists."])
        self.assertEqual(result.status, 1)

    def test_shell_refusal_shows_its_code_and_the_system_message(self):
        (self.wine.powershell_folder / "powershell.exe").unlink()

        result = self.wine.run(self.launcher, LOCALAPPDATA)

        self.assertEqual(len(result.boxes), 1, result.boxes)
        self.assertRegex(result.boxes[0], r"^" + PREFIX + r"could not open Windows setup window "
                                          r"\(code (\d|[12]\d|3[0-2])\): \S.*[^\r\n]$")
        self.assertEqual(result.status, 1)
        self.assertTrue((self.setup_folder() / "INSTALL_SOCIAL_POSTER.ps1").exists())


if __name__ == "__main__":
    unittest.main()
