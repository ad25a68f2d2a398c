"""How long the window takes, for bench/controller_bench.py: an action with
its drawing, the longest single event of the window's loop while work runs,
the user's actions timed meanwhile, and the figures of a set of times."""

import statistics
import time
import _tkinter

PACE_SECONDS = 0.02  # the window's own loop runs this long between two timed actions
# An action slower than this in all stops early, with no fewer samples than
# BUDGET_SAMPLES: a save that takes seconds would hold a run of the benchmark for hours.
BUDGET_SECONDS, BUDGET_SAMPLES = 60, 10


def longest_event(root):
    """Do what the window's event loop has waiting, an event at a time as its
    loop does (a key, a timer, a redraw); how long the longest one took, which
    is the longest a key of the user's would have waited meanwhile."""
    longest = 0.0
    while True:
        began = time.perf_counter()
        if not root.tk.dooneevent(_tkinter.DONT_WAIT):
            return longest
        longest = max(longest, time.perf_counter() - began)


def follow(root, running, timeout=3600):
    """Run the window's event loop while running(); (seconds, the longest wait)."""
    began = time.perf_counter()
    longest = 0.0
    while running():
        longest = max(longest, longest_event(root))
        if time.perf_counter() - began > timeout:
            raise RuntimeError("the work never ended")
        time.sleep(0.005)
    return time.perf_counter() - began, longest


def timed(root, action, repeats):
    """Seconds each of repeats runs of action(number) took, drawing included."""
    return timed_from(root, lambda number: (time.perf_counter(), action(number))[0], repeats)


def timed_from(root, action, repeats):
    """As timed, from the moment action(number) returns: it returns when it
    began what is timed, after a preparation that is not. Fewer than repeats
    when they take over BUDGET_SECONDS."""
    times = []
    for number in range(repeats):
        began = action(number)
        root.update()
        times.append(time.perf_counter() - began)
        if sum(times) > BUDGET_SECONDS and len(times) >= BUDGET_SAMPLES:
            break
    return times


class Alongside:
    """The user's actions ({name: action(number)}) done in turn while work runs,
    each timed with its drawing, the window's loop run PACE_SECONDS between
    two; the longest single event of the loop in those pauses is its wait.
    While held() (a job's own small window has the keyboard, so the user's
    keys cannot reach the main window) only the loop runs."""

    def __init__(self, root, actions, held):
        self.root, self.actions, self.held = root, actions, held
        self.times = {name: [] for name in actions}
        self.waited, self.done, self.held_for = 0.0, 0, 0.0

    def follow(self, running, timeout=3600):
        """While running(); returns the seconds it ran."""
        began = time.perf_counter()
        names = list(self.actions)
        while running():
            started = time.perf_counter()
            held = self.held()
            if not held:
                name = names[self.done % len(names)]
                self.actions[name](self.done // len(names))
                self.root.update()
                self.times[name].append(time.perf_counter() - started)
                self.done += 1
            pause = time.perf_counter() + PACE_SECONDS
            while time.perf_counter() < pause:
                self.waited = max(self.waited, longest_event(self.root))
                time.sleep(0.005)
            if held:
                self.held_for += time.perf_counter() - started
            if time.perf_counter() - began > timeout:
                raise RuntimeError("the work never ended")
        return time.perf_counter() - began


def ms(seconds):
    return f"{seconds * 1000:,.0f} ms"


def figures(times):
    """(samples, median, 95th percentile, largest) as the tables show them."""
    if not times:
        return "0", "", "", ""
    p95 = statistics.quantiles(times, n=20, method="inclusive")[-1] if len(times) > 1 \
        else times[0]
    return f"{len(times):,}", ms(statistics.median(times)), ms(p95), ms(max(times))
