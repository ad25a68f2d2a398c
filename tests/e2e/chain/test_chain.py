"""The whole install chain: launcher, both PowerShell windows, stand-in programs, shortcut.

Each case lays out a machine, answers the prompts, and checks what every window showed, line by
line with its colour, what every program was started with and where, and what was left on disk.
"""
import os
import pathlib
import unittest

import lnk_file
from chain_session import DESKTOP, ChainSession
from wine_session import DisplayTestCase

LAUNCHER = pathlib.Path(os.environ["QUORVANTA_LAUNCHER"])
PAYLOAD = pathlib.Path(os.environ["QUORVANTA_PAYLOAD_DIR"])
POWERSHELL = "C:\\windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe"
CONTROLLER = "Social_Media_Manager_Standalone.pyw"
SHORTCUT = "Quorvanta Social Media Poster.lnk"
PIP_INSTALL = "-m pip install --disable-pip-version-check playwright>=1.48,<2"
WINGET_INSTALL = ("install --exact --id Python.Python.3.13 --source winget --accept-source-agreements "
                  "--accept-package-agreements --disable-interactivity")


class Machine:
    """The folders of one user: LOCALAPPDATA and what the chain derives from it."""

    def __init__(self, localappdata):
        self.localappdata = localappdata
        self.setup_folder = localappdata + "\\QuorvantaInstaller\\setup-v1"
        self.install_folder = localappdata + "\\Programs\\Quorvanta Social Media Poster"
        self.python_folder = localappdata + "\\Programs\\Python\\Python313"
        self.python_launcher_folder = localappdata + "\\Programs\\Python\\Launcher"
        self.windows_apps = localappdata + "\\Microsoft\\WindowsApps"


ANN = Machine("C:\\users\\Ann Lee\\AppData\\Local")
EDGE_FOLDER = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application"
# A Python in none of the folders the scripts search by themselves.
ELSEWHERE = "C:\\Python313"


def consent(answer):
    return [("cyan", "Quorvanta Social Media Poster — installation"),
            ("", "This installer may install Python and Playwright if missing. Internet connection required."),
            ("", "It will create one desktop shortcut and keep data under this Windows user account."),
            ("", f"Continue? Type Y to install: {answer}")]


INSTALLED = [("green", "Installed successfully. Desktop shortcut created."),
             ("", "You can use the shortcut next time. Closing the program does not erase campaigns."),
             ("", "The controller was launched. You may close this installer window."),
             ("", "Press Enter to close this installer:")]
INSTALL_STOPPED = [("red", "INSTALLATION STOPPED: Dependency setup failed; see messages above."),
                   ("yellow", "No Facebook posts were attempted by the installer itself."),
                   ("", "Press Enter to close:")]
READY = [("green", "Required components are ready.")]
PIP_RUN = [("cyan", "Installing Playwright for Python..."), ("", "Successfully installed playwright-1.49.0")]
WINGET_RUN = [("cyan", "Installing Python using Windows Package Manager (winget)...")]


def setup_stopped(message):
    return [("red", f"Setup stopped: {message}"), ("yellow", "No Facebook posts were attempted."),
            ("", "Press Enter to close:")]


class ChainTest(DisplayTestCase):
    def session(self):
        session = ChainSession(self.display)
        self.addCleanup(session.close)
        return session

    def ready_python(self, session, folder):
        """A Python with pythonw.exe and Playwright in `folder`, and Edge."""
        session.place(folder, "python.exe", "pythonw.exe")
        session.install_playwright(folder)
        session.place(EDGE_FOLDER, "msedge.exe")

    def install(self, session, machine, answer="Y"):
        session.answer(1, answer, "")
        session.answer(2, "")
        install = session.install(LAUNCHER, machine.localappdata)
        self.assertEqual(install.boxes, [], install.trace)
        self.assertEqual(install.status, 0, install.trace)
        self.assert_same_files(session.host_path(machine.setup_folder),
                               [CONTROLLER, "INSTALL_SOCIAL_POSTER.ps1", "setup_requirements.ps1"])
        self.assert_window(install.windows[1], f'"{POWERSHELL}"',
                           f'-NoLogo -NoProfile -ExecutionPolicy Bypass -File '
                           f'"{machine.setup_folder}\\INSTALL_SOCIAL_POSTER.ps1"', machine.setup_folder)
        return install

    def assert_same_files(self, host_folder, names):
        self.assertEqual(sorted(path.name for path in host_folder.iterdir()), sorted(names))
        for name in names:
            self.assertEqual((host_folder / name).read_bytes(), (PAYLOAD / name).read_bytes(), name)

    def assert_window(self, window, program, arguments, folder):
        # Start-Process finds powershell.exe through PATH, where Wine spells the folder its own way.
        self.assertEqual(window.command_line.casefold(), f"{program} {arguments}".casefold())
        self.assertTrue(window.command_line.endswith(arguments), window.command_line)
        self.assertEqual(window.folder, folder)

    def assert_requirements_window(self, session, install, machine, lines, exit_code):
        self.assert_window(install.windows[2], f'"{POWERSHELL}"',
                           f'-NoProfile -ExecutionPolicy Bypass -File '
                           f'"{machine.install_folder}\\setup_requirements.ps1"', machine.setup_folder)
        self.assertEqual(install.windows[2].lines, lines)
        self.assertEqual(install.windows[2].exit_code, exit_code)
        self.assert_same_files(session.host_path(machine.install_folder),
                               [CONTROLLER, "setup_requirements.ps1"])

    def assert_installed(self, session, install, machine, python_folder, requirements_lines, answer="Y"):
        """The whole success: both windows, the shortcut, the controller started."""
        self.assertEqual(install.windows[1].lines, consent(answer) + INSTALLED)
        self.assertEqual(install.windows[1].exit_code, 0)
        self.assert_requirements_window(session, install, machine, requirements_lines, 0)

        pythonw = python_folder + "\\pythonw.exe"
        controller = f'"{machine.install_folder}\\{CONTROLLER}"'
        desktop = session.host_path(DESKTOP)
        self.assertEqual([path.name for path in desktop.iterdir()], [SHORTCUT])
        shortcut = lnk_file.read(desktop / SHORTCUT)
        self.assertEqual(shortcut.target, pythonw)
        self.assertEqual(shortcut.arguments, controller)
        self.assertEqual(shortcut.working_folder, machine.install_folder)
        self.assertEqual(shortcut.description, "Quorvanta Social Media Poster — Facebook posting controller")
        self.assertIsNone(shortcut.icon_location)
        self.assertEqual(shortcut.hot_key, 0)

        started = install.calls_of("pythonw.exe")
        self.assertEqual([(call.program, call.command_line, call.folder) for call in started],
                         [(pythonw, f'"{pythonw}" {controller}', machine.install_folder)])


class ConsentAndSuccessTest(ChainTest):
    def test_success(self):
        session = self.session()
        self.ready_python(session, ANN.python_folder)

        install = self.install(session, ANN)

        self.assert_installed(session, install, ANN, ANN.python_folder, READY)
        self.assertEqual([call.command_line for call in install.calls if " pip " in call.command_line], [])

    def test_any_answer_but_Y_or_y_cancels_before_writing_anything(self):
        session = self.session()
        self.ready_python(session, ANN.python_folder)
        for answer in ("yes", " y"):
            with self.subTest(answer=answer):
                install = self.install(session, ANN, answer)

                self.assertEqual(install.windows[1].lines, consent(answer) + [("", "Canceled. Nothing installed.")])
                self.assertEqual(install.windows[1].exit_code, 0)
                self.assertEqual(sorted(install.windows), [1])
                self.assertEqual(install.calls, [])
                self.assertFalse(session.host_path(ANN.install_folder).exists())
                self.assertEqual(list(session.host_path(DESKTOP).iterdir()), [])

    def test_second_install_asks_again_and_replaces_the_files_and_the_shortcut(self):
        session = self.session()
        self.ready_python(session, ANN.python_folder)
        self.assert_installed(session, self.install(session, ANN), ANN, ANN.python_folder, READY)
        for name in (CONTROLLER, "setup_requirements.ps1"):
            (session.host_path(ANN.install_folder) / name).write_bytes(b"left by the first install")
        (session.host_path(DESKTOP) / SHORTCUT).write_bytes(b"not a shortcut")

        install = self.install(session, ANN, "y")

        self.assert_installed(session, install, ANN, ANN.python_folder, READY, "y")

    def test_local_app_data_with_letters_beyond_ascii(self):
        # Python on Windows prints in the ANSI code page to a pipe unless asked for UTF-8.
        zoe = Machine("C:\\users\\Zoë Núñez\\AppData\\Local")
        session = self.session()
        self.ready_python(session, zoe.python_folder)
        session.place(zoe.python_launcher_folder, "py.exe", interpreter=zoe.python_folder + "\\python.exe")
        session.put_on_path(zoe.python_launcher_folder)

        install = self.install(session, zoe)

        self.assert_installed(session, install, zoe, zoe.python_folder, READY)
        self.assertEqual(len(install.calls_of("py.exe")), 2)


class RequirementsTest(ChainTest):
    def test_playwright_missing_is_installed_with_pip(self):
        session = self.session()
        session.place(ANN.python_folder, "python.exe", "pythonw.exe")
        session.place(EDGE_FOLDER, "msedge.exe")

        install = self.install(session, ANN)

        self.assert_installed(session, install, ANN, ANN.python_folder, PIP_RUN + READY)
        self.assert_pip_called(install, ANN.python_folder)

    def test_pip_failure_stops_both_scripts_without_a_shortcut(self):
        session = self.session()
        session.place(ANN.python_folder, "python.exe", "pythonw.exe", pip_exit=1)
        session.place(EDGE_FOLDER, "msedge.exe")

        install = self.install(session, ANN)

        self.assert_stopped(session, install, ANN, [
            ("cyan", "Installing Playwright for Python..."),
            ("", "ERROR: No matching distribution found for playwright<2,>=1.48"),
            *setup_stopped("Playwright installation failed; see details above.")])
        self.assert_pip_called(install, ANN.python_folder)

    def test_no_python_and_no_winget(self):
        session = self.session()
        session.place(EDGE_FOLDER, "msedge.exe")

        install = self.install(session, ANN)

        self.assert_stopped(session, install, ANN, WINGET_RUN + setup_stopped(
            "Windows Package Manager unavailable. Install Python from https://www.python.org/downloads/ "
            "and rerun this setup."))

    def test_no_python_and_winget_installs_it(self):
        session = self.session()
        session.place(ANN.windows_apps, "winget.exe")
        session.put_on_path(ANN.windows_apps)
        session.place(EDGE_FOLDER, "msedge.exe")

        install = self.install(session, ANN)

        self.assert_installed(session, install, ANN, ANN.python_folder,
                              WINGET_RUN + [("", "Successfully installed")] + PIP_RUN + READY)
        self.assert_winget_called(install)

    def test_no_python_and_winget_fails(self):
        session = self.session()
        session.place(ANN.windows_apps, "winget.exe", winget_exit=43)
        session.put_on_path(ANN.windows_apps)
        session.place(EDGE_FOLDER, "msedge.exe")

        install = self.install(session, ANN)

        self.assert_stopped(session, install, ANN, WINGET_RUN + [("", "Installer failed with exit code: 1602")]
                            + setup_stopped("Automatic Python installation failed. See error above."))
        self.assert_winget_called(install)

    def test_python_found_through_py_exe_only(self):
        session = self.session()
        session.place(ANN.python_launcher_folder, "py.exe", interpreter=ELSEWHERE + "\\python.exe")
        session.put_on_path(ANN.python_launcher_folder)

        install = self.install_python_elsewhere(session)

        self.assertEqual(len(install.calls_of("py.exe")), 2)

    def test_python_found_on_the_search_path_after_a_windows_apps_one(self):
        session = self.session()
        session.put_on_path(ANN.windows_apps, ELSEWHERE)

        install = self.install_python_elsewhere(session)

        self.assertEqual(install.calls_of("py.exe"), [])

    def install_python_elsewhere(self, session):
        """Installs with a Python the scripts do not look for by folder, and a WindowsApps python.exe."""
        self.ready_python(session, ELSEWHERE)
        session.place(ANN.windows_apps, "python.exe")

        install = self.install(session, ANN)

        self.assert_installed(session, install, ANN, ELSEWHERE, READY)
        # That one only opens the Store on Windows.
        self.assertEqual([call.program for call in install.calls if "WindowsApps" in call.program], [])
        return install

    def test_edge_missing_warns_and_the_install_completes(self):
        session = self.session()
        session.place(ANN.python_folder, "python.exe", "pythonw.exe")
        session.install_playwright(ANN.python_folder)

        install = self.install(session, ANN)

        self.assert_installed(session, install, ANN, ANN.python_folder, [
            ("yellow", "Microsoft Edge not detected at standard paths; install Edge before connecting Facebook."),
            *READY])

    def assert_stopped(self, session, install, machine, requirements_lines):
        self.assertEqual(install.windows[1].lines, consent("Y") + INSTALL_STOPPED)
        self.assertEqual(install.windows[1].exit_code, 1)
        self.assert_requirements_window(session, install, machine, requirements_lines, 1)
        self.assertEqual(list(session.host_path(DESKTOP).iterdir()), [])
        self.assertEqual(install.calls_of("pythonw.exe"), [])

    def assert_pip_called(self, install, python_folder):
        python = python_folder + "\\python.exe"
        pip_calls = [call.command_line for call in install.calls_of("python.exe") if "pip" in call.command_line]
        self.assertEqual(pip_calls, [f'"{python}" {PIP_INSTALL}'])

    def assert_winget_called(self, install):
        winget = ANN.windows_apps + "\\winget.exe"
        self.assertEqual([(call.command_line, call.folder) for call in install.calls_of("winget.exe")],
                         [(f'"{winget}" {WINGET_INSTALL}', ANN.setup_folder)])


if __name__ == "__main__":
    unittest.main()
