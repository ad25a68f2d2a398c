"""The whole install chain under Wine: the real launcher, real PowerShell for Windows, stand-ins.

A chain session copies the prefix made by make_powershell_prefix.sh and puts
scripted_powershell.exe in it as the system's powershell.exe. A test lays out a machine with
stand_in.exe under the names of the programs the scripts look for, writes the answers for each
PowerShell window, runs the launcher and reads back what each window showed and what each program
was called with.
"""
import os
import pathlib
import pwd
import shutil

from wine_session import WineSession

CHAIN_BUILD = pathlib.Path(os.environ["QUORVANTA_CHAIN_BUILD"])
STAND_IN = CHAIN_BUILD / "stand_in.exe"
# The console colours PowerShell gives Write-Host -ForegroundColor; any other is the default.
COLOURS = {10: "green", 11: "cyan", 12: "red", 14: "yellow"}
DESKTOP = f"C:\\users\\{pwd.getpwuid(os.getuid()).pw_name}\\Desktop"


class Window:
    """One PowerShell of the chain: what it was started with, what it showed, how it ended."""

    def __init__(self, records, level):
        self.command_line, self.folder = (records / f"call-{level}.txt").read_text(
            encoding="utf-8").split("\n")[:2]
        self.exit_code = int((records / f"exit-{level}.txt").read_text(encoding="utf-8"))
        self.lines = []
        for row in (records / f"screen-{level}.txt").read_text(encoding="utf-8").splitlines():
            colour, text = row.split("\t", 1)
            self.lines.append((COLOURS.get(int(colour), ""), text))
        while self.lines and self.lines[-1] == ("", ""):
            self.lines.pop()


class Call:
    """One start of a stand-in program."""

    def __init__(self, record):
        self.program, self.command_line, self.folder = record.split("\t")


class Install:
    def __init__(self, result, windows, calls):
        self.status = result.status
        self.boxes = result.boxes
        self.trace = result.trace  # Wine's errors and the boxes, for a failure's message
        self.windows = windows
        self.calls = calls

    def calls_of(self, name):
        return [call for call in self.calls if call.program.lower().endswith("\\" + name)]


class ChainSession(WineSession):
    template_prefix = CHAIN_BUILD / "prefix-template"
    powershell_program = CHAIN_BUILD / "scripted_powershell.exe"
    # .NET loads its own assemblies through mscoree under Wine: it stays on.
    dll_overrides = "mshtml="

    def __init__(self, display):
        super().__init__(display)
        self.records = self.drive_c / "chain"
        self.records.mkdir()

    def place(self, folder, *programs, **settings):
        """Puts stand-ins named `programs` into a Windows folder, with their settings."""
        host = self.host_path(folder)
        host.mkdir(parents=True, exist_ok=True)
        for program in programs:
            shutil.copyfile(STAND_IN, host / program)
        if settings:
            lines = "".join(f"{key.replace('_', '-')}={value}\n" for key, value in settings.items())
            (host / "stand-in.cfg").write_text(lines, encoding="utf-8")

    def install_playwright(self, python_folder):
        self.host_path(python_folder + "\\Lib\\site-packages\\playwright").mkdir(parents=True)

    def put_on_path(self, *folders):
        """Folders searched before the system's, in this order."""
        self.env["WINEPATH"] = ";".join(folders)

    def answer(self, level, *lines):
        """What the user types in the PowerShell window of that nesting level."""
        (self.records / f"answers-{level}.txt").write_bytes(
            "".join(line + "\r\n" for line in lines).encode("ascii"))

    def before_run(self):
        for record in self.records.iterdir():
            if not record.name.startswith("answers-"):
                record.unlink()

    def spoiled_by_wine(self, result):
        for call in sorted(self.records.glob("call-*.txt")):
            screen = self.records / call.name.replace("call-", "screen-")
            ended = self.records / call.name.replace("call-", "exit-")
            if not screen.exists():
                return f"Wine gave no readable console to the PowerShell of {call.name}"
            # Every script says something before it ends, whatever happens; PowerShell
            # that ends in failure having shown nothing did not start under Wine.
            status = ended.read_text(encoding="utf-8").strip() if ended.exists() else ""
            silent = all(not row.split("\t", 1)[-1].strip()
                         for row in screen.read_text(encoding="utf-8").splitlines())
            if status not in ("", "0") and silent:
                return f"the PowerShell of {call.name} ended with status {status} showing nothing"
        return super().spoiled_by_wine(result)

    def install(self, launcher, localappdata):
        """Runs the launcher from Downloads and reads back every window and every call."""
        result = self.run(launcher, localappdata)
        levels = [int(record.stem.split("-")[1]) for record in self.records.glob("call-*.txt")]
        windows = {level: Window(self.records, level) for level in levels}
        calls_file = self.records / "calls.txt"
        calls = ([Call(line) for line in calls_file.read_text(encoding="utf-8").splitlines()]
                 if calls_file.exists() else [])
        return Install(result, windows, calls)
