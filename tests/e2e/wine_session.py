"""Runs the real Windows launcher under Wine, in a fresh prefix, on a private X display.

A session copies a pristine prefix (made once by make_wine_prefix.sh), puts the
stand-in powershell.exe where the shell looks for Windows PowerShell, and starts the
launcher through run_with_localappdata.exe, which shapes LOCALAPPDATA inside Wine.
Error boxes are read from Wine's msgbox trace and dismissed with OK through xdotool.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

BUILD = pathlib.Path(os.environ["QUORVANTA_E2E_BUILD"])
TEMPLATE_PREFIX = BUILD / "prefix-template"
RUNNER = BUILD / "run_with_localappdata.exe"
RECORDER = BUILD / "record_command_line.exe"
CAPTION = "Quorvanta Installer"
POWERSHELL_FOLDER = "windows/system32/WindowsPowerShell/v1.0"
# Bounds a hung run; no test measures time.
PATIENCE_SECONDS = 180
# Runs of the launcher when Wine itself keeps failing, before the test sees the failure.
RUN_ATTEMPTS = 3
# What the test programs built for Wine log when Wine could not start a process (start_process.h).
WINE_RETRIES_LOG = "wine-retries.txt"
# Wine's own complaints in the trace: "0024:err:class:function ..." and the loader's "wine: ...".
_WINE_COMPLAINT = re.compile(r"^(?:[0-9a-f]{4}:err:|wine: )", re.MULTILINE)
# Wine's words for its own failures to start a process (error 1359 and its kin), which end the
# launcher's box when Wine fails it while it opens the setup window.
_WINE_START_FAILURES = ("Internal error.", "Not enough memory.", "Out of memory.", "No system resources.")

_TRACE = re.compile(r'trace:msgbox:MSGBOX_OnInit L"((?:[^"\\]|\\.)*)"')
_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}


def _decode_wine_string(text):
    """Undoes the escaping of Wine's debug strings (\\\\, \\", \\n, \\x{...}, \\uXXXX)."""
    out, i = [], 0
    while i < len(text):
        if text[i] != "\\":
            out.append(text[i])
            i += 1
            continue
        kind = text[i + 1]
        if kind in _ESCAPES:
            out.append(_ESCAPES[kind])
            i += 2
        elif kind == "u":
            out.append(chr(int(text[i + 2:i + 6], 16)))
            i += 6
        elif kind == "x":
            end = text.index("}", i) if text[i + 2] == "{" else i + 4
            digits = text[i + 3:end] if text[i + 2] == "{" else text[i + 2:end]
            out.append(chr(int(digits, 16)))
            i = end + (1 if text[i + 2] == "{" else 0)
        else:
            out.append(kind)
            i += 2
    return "".join(out)


class Display:
    """A private Xvfb server, so error boxes have somewhere to appear."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            self.name = ":" + announced.readline().strip()
        return self

    def __exit__(self, *exc):
        self.server.terminate()
        self.server.wait()


class DisplayTestCase(unittest.TestCase):
    """Tests whose class shares one private display."""

    @classmethod
    def setUpClass(cls):
        cls.display = Display().__enter__()
        cls.addClassCleanup(cls.display.__exit__, None, None, None)


class RunResult:
    def __init__(self, status, boxes, trace, retries=()):
        self.status = status
        self.boxes = boxes
        self.trace = trace  # Wine's errors beside the box lines, for a failure's message
        self.retries = list(retries)  # starts Wine refused and the test programs tried again

    def wine_failed(self):
        """True when Wine, not the launcher, made the run fail: it ended without any box while Wine
        complained (Wine could not start a process or open the box), or its one box reports Wine's
        own failure to start a process. The launcher reports each of its own failures in a box,
        and Wine stays quiet in every run that works or shows one."""
        if self.status == 0:
            return False
        if not self.boxes:
            return _WINE_COMPLAINT.search(self.trace) is not None
        return len(self.boxes) == 1 and self.boxes[0].endswith(_WINE_START_FAILURES)


class WineSession:
    """One fresh Wine prefix; `drive_c` is its C: drive as a host folder.

    Subclasses choose the prefix to copy, the powershell.exe to put in it and the DLL overrides.
    """
    template_prefix = TEMPLATE_PREFIX
    powershell_program = RECORDER
    # Neither .NET nor a browser engine is needed: no Mono or Gecko prompts.
    dll_overrides = "mscoree,mshtml="

    def __init__(self, display):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="quorvanta-e2e-"))
        self.prefix = self.root / "prefix"
        subprocess.run(["cp", "-a", str(self.template_prefix), str(self.prefix)], check=True)
        self.drive_c = self.prefix / "drive_c"
        self.powershell_folder = self.drive_c / POWERSHELL_FOLDER
        shutil.copyfile(self.powershell_program, self.powershell_folder / "powershell.exe")
        shutil.copyfile(RUNNER, self.drive_c / "run_with_localappdata.exe")
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix), DISPLAY=display.name,
                        WINEDEBUG="-all,+msgbox,err+all", WINEDLLOVERRIDES=self.dll_overrides)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, check=False)
        shutil.rmtree(self.root, ignore_errors=True)

    def host_path(self, windows_path):
        """The host folder behind a C:\\ path of the prefix."""
        assert windows_path[:3].upper() == "C:\\", windows_path
        return self.drive_c.joinpath(*[part for part in windows_path[3:].split("\\") if part])

    def run(self, launcher, localappdata, arguments=()):
        """Starts the launcher from C:\\Downloads and answers every error box with OK.

        localappdata: the value to set, or "--unset" / "--empty".
        """
        for attempt in range(1, RUN_ATTEMPTS + 1):
            self.before_run()
            result = self._run_once(launcher, localappdata, arguments)
            spoiled = self.spoiled_by_wine(result)
            if not spoiled or attempt == RUN_ATTEMPTS:
                return result
            print(f"Wine retry: {spoiled} (attempt {attempt} of {RUN_ATTEMPTS}); running again. "
                  f"Wine wrote:\n{result.trace}", file=sys.stderr, flush=True)

    def before_run(self):
        """Clears what a run leaves that the next one must not see."""

    def spoiled_by_wine(self, result):
        """Why Wine, not the product, spoiled the run, or None."""
        if result.wine_failed():
            return f"the run failed with status {result.status}, no box and Wine's complaints"
        return None

    def _run_once(self, launcher, localappdata, arguments):
        downloads = self.drive_c / "Downloads"
        downloads.mkdir(exist_ok=True)
        shutil.copyfile(launcher, downloads / "QuorvantaSocialMediaPosterSetup.exe")
        trace_path = self.root / "trace.txt"
        with open(trace_path, "wb") as trace:
            process = subprocess.Popen(
                ["wine", "C:\\run_with_localappdata.exe", localappdata,
                 "C:\\Downloads\\QuorvantaSocialMediaPosterSetup.exe", *arguments],
                env=self.env, stdout=subprocess.DEVNULL, stderr=trace)
            deadline = time.monotonic() + PATIENCE_SECONDS
            while process.poll() is None:
                if time.monotonic() > deadline:
                    process.kill()
                    raise TimeoutError("the launcher did not end")
                self._press_ok_on_boxes()
                time.sleep(0.3)
        # The setup window runs on after the launcher; wait until every process is done.
        subprocess.run(["wineserver", "-w"], env=self.env, check=True, timeout=PATIENCE_SECONDS)
        trace_text = trace_path.read_text(encoding="utf-8", errors="replace")
        boxes = [_decode_wine_string(match) for match in _TRACE.findall(trace_text)]
        return RunResult(process.returncode, boxes, trace_text, self._take_retries())

    def _take_retries(self):
        """The retries the test programs logged during the run, also shown in the test's output."""
        log = self.drive_c / WINE_RETRIES_LOG
        if not log.exists():
            return []
        retries = log.read_text(encoding="utf-8").splitlines()
        log.unlink()
        for retry in retries:
            print("Wine retry: " + retry, file=sys.stderr, flush=True)
        return retries

    def _press_ok_on_boxes(self):
        found = subprocess.run(["xdotool", "search", "--name", CAPTION], env=self.env,
                               capture_output=True, text=True, check=False)
        for window in found.stdout.split():
            subprocess.run(["xdotool", "key", "--window", window, "Return"], env=self.env,
                           capture_output=True, check=False)

    def recorded_shell_call(self):
        """(command line, current folder) recorded by the stand-in powershell.exe, or None."""
        record = self.powershell_folder / "record.txt"
        if not record.exists():
            return None
        command_line, folder = record.read_text(encoding="utf-8").split("\n")[:2]
        return command_line, folder
