"""Turns bench/run's measurements into the Markdown tables of BENCHMARKS.md.

Usage: report.py <results folder> <launcher.exe> <archives folder>
       report.py size <launcher.exe> <payload.zip>   the size table alone
"""
import json
import os
import pathlib
import platform
import re
import subprocess
import sys
import zipfile

ARCHIVES = ["payload", "three_5mib", "small_1000"]
LIMIT_ARCHIVE = "three_5mib"
CODE_GOAL_KIB = 96
SPEED_GOAL = 1.0
LIMIT_GOAL = 1.3
HEAP_GOAL_KIB = 128
# zlib_limit's benchmarks, from the floor up to the extraction stage writing files.
LIMIT_STEPS = ("inflate", "inflate_crc32", "extract_discard", "extract")
SAME_HEAP_BYTES = 1024


def verdict(met):
    return "met" if met else "**missed**"


def version(command, pattern):
    """The part of a tool's version output that `pattern` matches, or "?"."""
    try:
        output = subprocess.run(command, capture_output=True, text=True).stdout
    except OSError:
        return "?"
    match = re.search(pattern, output)
    return match.group(0) if match else "?"


def cpu():
    info = pathlib.Path("/proc/cpuinfo").read_text()
    model = re.search(r"^model name\s*:\s*(.*)$", info, re.M)
    virtual = ", virtual machine" if re.search(r"^flags\s*:.*\bhypervisor\b", info, re.M) else ""
    memory = re.search(r"MemTotal:\s+(\d+) kB", pathlib.Path("/proc/meminfo").read_text())
    return (f"{model.group(1) if model else platform.processor()}, {os.cpu_count()} cores, "
            f"{int(memory.group(1)) / 1024 / 1024:.0f} GiB memory{virtual}")


def os_name():
    release = pathlib.Path("/etc/os-release").read_text()
    pretty = re.search(r'^PRETTY_NAME="?([^"\n]*)"?$', release, re.M)
    debian = pathlib.Path("/etc/debian_version").read_text().strip()
    kernel = platform.release().split("-")[0]
    return f"{pretty.group(1) if pretty else '?'} ({debian}), Linux {kernel}"


def machine(limit):
    context = limit["context"]
    load = ", ".join(f"{value:.2f}" for value in context.get("load_avg", []))
    return [
        "## Machine",
        "",
        f"- CPU: {cpu()}",
        f"- OS: {os_name()}",
        f"- Load average as the limit ran: {load}",
        f"- Host build: {version(['c++', '--version'], r'^.*')}, -O2 (RelWithDebInfo), no sanitizers",
        f"- zlib {context.get('zlib', '?')}; {version(['unzip', '-v'], r'UnZip [0-9.]+')}; "
        f"{version(['bsdtar', '--version'], r'bsdtar [0-9.]+')}; "
        f"{version(['hyperfine', '--version'], r'hyperfine [0-9.]+')}; "
        f"{version(['valgrind', '--version'], r'valgrind-[0-9.]+')}",
        "",
    ]


def kib(size):
    return f"{size / 1024:,.1f}"


def size(launcher, payload):
    exe, archive = launcher.stat().st_size, payload.stat().st_size
    code = exe - archive
    return [
        "## Size of the Windows launcher",
        "",
        "| Part | Bytes | KiB |",
        "| --- | ---: | ---: |",
        f"| Launcher (.exe) | {exe:,} | {kib(exe)} |",
        f"| Embedded archive | {archive:,} | {kib(archive)} |",
        f"| Code (the difference) | {code:,} | {kib(code)} |",
        "",
        f"Goal: code at most {CODE_GOAL_KIB} KiB: {verdict(code <= CODE_GOAL_KIB * 1024)}.",
        "",
    ]


def archives_table(folder):
    lines = [
        "## Archives",
        "",
        "| Archive | Members | Unpacked | Packed |",
        "| --- | ---: | ---: | ---: |",
    ]
    for name in ARCHIVES:
        path = folder / f"{name}.zip"
        with zipfile.ZipFile(path) as archive:
            members = archive.infolist()
        unpacked = sum(member.file_size for member in members)
        lines.append(f"| {name} | {len(members):,} | {kib(unpacked)} KiB | {kib(path.stat().st_size)} KiB |")
    return lines + [""]


def medians(results, name):
    data = json.loads((results / f"speed-{name}.json").read_text())
    return {result["command"]: result["median"] * 1000 for result in data["results"]}


def speed(results):
    lines = [
        "## Speed: whole process, median of 20 runs (ms)",
        "",
        "| Archive | ours | `unzip -o -q` | `bsdtar -xf` | ours ÷ unzip | ours ÷ bsdtar |",
        "| --- | ---: | ---: | ---: | ---: | ---: |",
    ]
    worst = 0.0
    for name in ARCHIVES:
        ms = medians(results, name)
        to_unzip, to_bsdtar = ms["ours"] / ms["unzip"], ms["ours"] / ms["bsdtar"]
        worst = max(worst, to_unzip, to_bsdtar)
        lines.append(f"| {name} | {ms['ours']:.2f} | {ms['unzip']:.2f} | {ms['bsdtar']:.2f} "
                     f"| {to_unzip:.2f} | {to_bsdtar:.2f} |")
    return lines + ["", f"Goal: at most {SPEED_GOAL:.1f} against both on every archive: "
                        f"{verdict(worst <= SPEED_GOAL)} (worst ratio {worst:.2f}).", ""]


def limit_medians(limit):
    """{(benchmark, archive): (wall ms, CPU ms)} from the medians of the repetitions."""
    found = {}
    for benchmark in limit["benchmarks"]:
        if benchmark.get("aggregate_name") == "median":
            step, archive = benchmark["run_name"].split("/")[:2]
            found[step, archive] = (benchmark["real_time"], benchmark["cpu_time"])
    return found


def limit_table(results, limit):
    times = limit_medians(limit)
    lines = [
        "## The limit: zlib alone inflating the same data into memory",
        "",
        "Google Benchmark, medians of 10 repetitions, wall-clock ms; the extraction stage runs",
        "in the same program, once with the files' bytes dropped and once writing the files.",
        "The whole process is the speed table's median.",
        "",
        "| Archive | zlib inflate | + CRC-32 | extraction, bytes dropped | extraction, files written "
        "| whole process | extraction ÷ zlib | (CPU time) | whole process ÷ zlib |",
        "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |",
    ]
    for name in ARCHIVES:
        zlib, crc, dropped, extract = (times[step, name] for step in LIMIT_STEPS)
        whole = medians(results, name)["ours"]
        lines.append(f"| {name} | {zlib[0]:.3f} | {crc[0]:.3f} | {dropped[0]:.3f} | {extract[0]:.3f} "
                     f"| {whole:.2f} | {extract[0] / zlib[0]:.2f} | {extract[1] / zlib[1]:.2f} "
                     f"| {whole / zlib[0]:.2f} |")
    zlib, crc, dropped, extract = (times[step, LIMIT_ARCHIVE][0] for step in LIMIT_STEPS)
    whole = medians(results, LIMIT_ARCHIVE)["ours"]
    return lines + [
        "",
        f"Goal: within {LIMIT_GOAL}× on {LIMIT_ARCHIVE}: {verdict(extract / zlib <= LIMIT_GOAL)} for the "
        f"extraction stage ({extract / zlib:.2f}×); the whole process, start-up included, is "
        f"{whole / zlib:.2f}×. The stage's gap, in steps of zlib's time: the CRC-32 "
        f"+{(crc - zlib) / zlib:.2f}, the stage's own streaming +{(dropped - crc) / zlib:.2f}, "
        f"writing the files +{(extract - dropped) / zlib:.2f}.",
        "",
    ]


def instruction_shares(path):
    """Instructions by kind from callgrind_annotate's listing: zlib's inflate, CRC-32,
    memory copies, and the rest (our code, start-up, the C library)."""
    shares = {"inflate": 0, "crc32": 0, "copies": 0}
    total = 0
    for line in path.read_text().splitlines():
        match = re.match(r"^\s*([\d,]+) \(\s*[\d.]+%\)\s+(.*)$", line)
        if not match:
            continue
        count, where = int(match.group(1).replace(",", "")), match.group(2)
        if where.startswith("PROGRAM TOTALS"):
            total = count
        elif re.search(r":crc32\w*\s", where + " "):
            shares["crc32"] += count
        elif "/libz.so" in where:
            shares["inflate"] += count
        elif re.search(r":__(memcpy|memmove|memset)\w*\s", where + " "):
            shares["copies"] += count
    shares["rest"] = total - sum(shares.values())
    return total, shares


def instructions(results):
    lines = [
        "## Where the instructions go (valgrind callgrind, whole process)",
        "",
        "Counts are repeatable where times are not; the kernel's share (writing the files)",
        "is not counted. Ours ÷ inflate compares the whole count with zlib's inflate alone.",
        "",
        "| Archive | instructions | zlib inflate | CRC-32 | memory copies | the rest | ours ÷ inflate |",
        "| --- | ---: | ---: | ---: | ---: | ---: | ---: |",
    ]
    for name in ARCHIVES:
        total, shares = instruction_shares(results / f"callgrind-{name}.txt")
        cells = " | ".join(f"{shares[kind] / 1e6:,.1f} M ({100 * shares[kind] / total:.0f}%)"
                           for kind in ("inflate", "crc32", "copies", "rest"))
        lines.append(f"| {name} | {total / 1e6:,.1f} M | {cells} | {total / shares['inflate']:.2f} |")
    return lines + [""]


def peak_heap(path):
    return max(int(value) for value in re.findall(r"^mem_heap_B=(\d+)$", path.read_text(), re.M))


def memory(results):
    floor = peak_heap(results / "massif-floor.out")
    lines = [
        "## Memory: peak heap (valgrind massif, bytes)",
        "",
        f"The process holds {floor:,} bytes before it extracts anything (the C++ runtime's",
        "start-up allocations); the extraction column is the peak less that.",
        "",
        "| Archive | process peak | extraction |",
        "| --- | ---: | ---: |",
    ]
    extraction = {}
    for name in ARCHIVES:
        peak = peak_heap(results / f"massif-{name}.out")
        extraction[name] = peak - floor
        lines.append(f"| {name} | {peak:,} | {extraction[name]:,} |")
    small, large = extraction["payload"], extraction[LIMIT_ARCHIVE]
    within = max(small, large) <= HEAP_GOAL_KIB * 1024
    # Member names and error texts differ by a few bytes; a held entry would differ by MiB.
    same = abs(small - large) < SAME_HEAP_BYTES
    return lines + ["", f"Goal: extraction at most {HEAP_GOAL_KIB} KiB ({HEAP_GOAL_KIB * 1024:,}) and the "
                        f"same for payload and {LIMIT_ARCHIVE} (within {SAME_HEAP_BYTES:,} bytes): "
                        f"{verdict(within and same)}.", ""]


def main(results, launcher, archives):
    results, archives = pathlib.Path(results), pathlib.Path(archives)
    limit = json.loads((results / "limit.json").read_text())
    lines = (machine(limit) + size(pathlib.Path(launcher), archives / "payload.zip")
             + archives_table(archives) + speed(results) + limit_table(results, limit)
             + instructions(results) + memory(results))
    print("\n".join(lines))


if __name__ == "__main__":
    if sys.argv[1] == "size":
        print("\n".join(size(pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3]))))
    else:
        main(*sys.argv[1:])
