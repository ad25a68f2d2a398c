"""Wine's own failures are tried again where they happen, and logged; the product's fail at once."""
import os
import pathlib
import unittest

from wine_session import DisplayTestCase, RunResult, WineSession

LAUNCHER = pathlib.Path(os.environ["QUORVANTA_LAUNCHER"])
LOCALAPPDATA = "C:\\users\\Ann Lee\\AppData\\Local"
START_ATTEMPTS = 5  # start_process.h
RUNNER = "C:\\run_with_localappdata.exe"
STARTED = "C:\\Downloads\\QuorvantaSocialMediaPosterSetup.exe"
PREFIX = "Quorvanta installation could not start: "
BOX = PREFIX + "Windows LOCALAPPDATA folder not available"
WINE_COMPLAINT = "0104:err:virtual:map_view out of memory for 0x10000 bytes\n"


class StartRetryTest(DisplayTestCase):
    def session(self):
        wine = WineSession(self.display)
        self.addCleanup(wine.close)
        return wine

    def test_starts_wine_refuses_are_tried_again_a_bounded_number_of_times_and_logged(self):
        for refusals, status, retries in ((2, 0, 2), (START_ATTEMPTS, 102, START_ATTEMPTS - 1)):
            with self.subTest(refusals=refusals):
                wine = self.session()
                wine.env["QUORVANTA_WINE_START_REFUSALS"] = str(refusals)

                result = wine.run(LAUNCHER, LOCALAPPDATA)

                self.assertEqual(result.status, status, result.trace)
                self.assertEqual(result.retries, [
                    f"{RUNNER} could not start {STARTED}: error 1359 on attempt {attempt} of {START_ATTEMPTS}; "
                    f"trying again" for attempt in range(1, retries + 1)])
                self.assertEqual(wine.recorded_shell_call() is not None, status == 0)

    def test_a_program_that_cannot_run_is_not_tried_again(self):
        wine = self.session()
        empty = wine.root / "empty.exe"
        empty.write_bytes(b"")

        result = wine.run(empty, LOCALAPPDATA)

        self.assertEqual(result.status, 102)
        self.assertEqual(result.retries, [])
        self.assertIn("run_with_localappdata: cannot start", result.trace)


class WineFailedTest(unittest.TestCase):
    """Which ended runs the harness runs again: only those Wine failed."""

    def test_table(self):
        for status, boxes, trace, wine_failed in (
                (1, [], WINE_COMPLAINT, True),
                (1, [], "wine: could not load kernel32.dll, status c0000135\n", True),
                (102, [], WINE_COMPLAINT, True),
                (1, [], "", False),  # the launcher ending without its box is the launcher's fault
                (102, [], "run_with_localappdata: cannot start x: error 193\n", False),
                (1, [BOX], WINE_COMPLAINT, False),
                (1, [PREFIX + "could not open Windows setup window (code 0): Internal error."], "", True),
                (1, [PREFIX + "could not open Windows setup window (code 2): File not found."], "", False),
                (1, [PREFIX + "mkdir C:\\x: Not enough memory.", BOX], "", False),  # two boxes: the launcher's fault
                (0, [], WINE_COMPLAINT, False)):
            with self.subTest(status=status, boxes=boxes, trace=trace):
                self.assertEqual(RunResult(status, boxes, trace).wine_failed(), wine_failed)


if __name__ == "__main__":
    unittest.main()
