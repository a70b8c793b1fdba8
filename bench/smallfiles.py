#!/usr/bin/python3
"""Many small files: 100 files of 1 MiB from one nginx on 127.0.0.1, three at a time.

Per round, in turn:
1. `tvxget -q -d DIR -l DIR/list.xml URL...` with all the addresses (the settings' defaults:
   three downloads at a time);
2. `aria2c -j3 -i FILE -d DIR` with the same addresses in its input file;
3. the same addresses handed one by one to a running `tvx` (`tvx URL`, as a browser hands
   them over), added without a dialog; measured from the first hand-off until every file is
   whole in the folder;
4. all the addresses handed to a running `tvx` at once (`tvx URL...`, one hand-off that the
   instance adds as one batch), measured the same way.

--quick: one round of 10 files (the test suite's check that every tool still delivers).

Every downloaded file is compared with the served one. tvx runs with QT_QPA_PLATFORM=offscreen
in a program folder, settings and runtime folder of the benchmark's own, never checking for a
new version (UseAutoFU 0).
"""

import argparse
import datetime
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache folder left in the tree
sys.path.insert(0, HERE)
import bench  # noqa: E402  (servers, timing and machine facts are shared)
import gui  # noqa: E402  (the list and settings files of tvx)

MIB = bench.MIB
SECTION_BEGIN = "<!-- small files: begin -->"
SECTION_END = "<!-- small files: end -->"
TVXGET_GOAL = 1.5  # tvxget's wall time at most this times aria2c's
TVX_GOAL = 2.0  # the hand-offs to tvx, one by one and at once, at most this times aria2c's


class Home:
    """Program folder, settings and runtime folder of tvx and tvxget, private to the run."""

    def __init__(self, work):
        root = os.path.join(work, "tvx-home")
        self.env = dict(os.environ)
        self.env.update({
            "TARVEX_HOME": os.path.join(root, "home"),
            "HOME": os.path.join(root, "user"),
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "XDG_DATA_HOME": os.path.join(root, "data"),
            "XDG_RUNTIME_DIR": os.path.join(root, "rt"),
            "QT_QPA_PLATFORM": "offscreen",
        })
        for key in ("TARVEX_HOME", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                    "XDG_RUNTIME_DIR"):
            os.makedirs(self.env[key], exist_ok=True)
        os.chmod(self.env["XDG_RUNTIME_DIR"], 0o700)
        self.runtime = self.env["XDG_RUNTIME_DIR"]
        self.list_file = os.path.join(self.env["TARVEX_HOME"], "lists", "default.xml")


def warm_up(tvxget, home, nginx, data, work, log):
    """tvxget's first run writes the settings, which are then set for the desktop program
    before it ever starts: no check for a new version, no dialogs."""
    source = os.path.join(data, "warm-up.bin")
    bench.make_file(source, MIB)
    folder = os.path.join(work, "warm-up")
    os.makedirs(folder)
    argv = [tvxget, "-q", "-d", folder, "-l", os.path.join(folder, "list.xml"),
            nginx.url("warm-up.bin", False)]
    status = subprocess.call(argv, env=home.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    if status != 0 or not bench.same_bytes(source, os.path.join(folder, "warm-up.bin")):
        sys.exit(f"tvxget's warm-up download failed (status {status})")
    shutil.rmtree(folder)
    os.remove(source)
    gui.set_settings(home, {"UseAutoFU": "0", "IShowAddDialog": "0",
                            "ShowDownloadCompleteDialog": "0", "LaunchOnStartup": "0"})


def make_files(paths, size):
    """Random files, synced once at the end (bench.make_file syncs after each)."""
    for path in paths:
        with open("/dev/urandom", "rb") as src, open(path, "wb") as dst:
            dst.write(src.read(size))
        os.chmod(path, 0o644)
    os.sync()


def all_whole(sources, outputs):
    return all(os.path.exists(o) and os.path.getsize(o) == os.path.getsize(s)
               for s, o in zip(sources, outputs))


def all_same(sources, outputs):
    return all(bench.same_bytes(s, o) for s, o in zip(sources, outputs))


def run_tvxget(tvxget, home, urls, sources, folder, work, log):
    os.makedirs(folder)
    argv = [tvxget, "-q", "-d", folder, "-l", os.path.join(folder, "list.xml"), *urls]
    status, wall, cpu, _ = bench.timed(argv, home.env, os.path.join(work, "time.txt"), log)
    outputs = [os.path.join(folder, os.path.basename(s)) for s in sources]
    ok = status == 0 and all_same(sources, outputs)
    shutil.rmtree(folder)
    return {"ok": ok, "wall": wall, "cpu": cpu}


def run_aria2c(urls, sources, folder, work, log):
    os.makedirs(folder)
    input_file = os.path.join(work, "aria2-input.txt")
    with open(input_file, "w") as f:
        f.write("".join(u + "\n" for u in urls))
    argv = ["aria2c", "-j3", "-i", input_file, "-d", folder, "--quiet=true",
            "--allow-overwrite=true", "--auto-file-renaming=false"]
    status, wall, cpu, _ = bench.timed(argv, dict(os.environ), os.path.join(work, "time.txt"),
                                       log)
    outputs = [os.path.join(folder, os.path.basename(s)) for s in sources]
    ok = status == 0 and all_same(sources, outputs)
    shutil.rmtree(folder)
    return {"ok": ok, "wall": wall, "cpu": cpu}


def listening(runtime):
    """True while a process listens on a local socket in the runtime folder (the kernel's
    table is asked: a killed instance leaves its socket file behind)."""
    with open("/proc/net/unix") as table:
        return any(" " + runtime + "/" in line for line in table)


def run_tvx(tvx, home, urls, sources, folder, log, batch=False):
    os.makedirs(folder)
    gui.set_settings(home, {"DefaultSaveFolder": folder + "/"})
    os.makedirs(os.path.dirname(home.list_file), exist_ok=True)
    gui.write_list(home.list_file, [])
    outputs = [os.path.join(folder, os.path.basename(s)) for s in sources]
    proc = subprocess.Popen([tvx], env=home.env, stdin=subprocess.DEVNULL, stdout=log,
                            stderr=log)
    deadline = time.monotonic() + 60
    while not listening(home.runtime) and proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.02)
    ok = listening(home.runtime)
    started = time.monotonic()
    for argv in ([[tvx, *urls]] if batch else [[tvx, url] for url in urls]):
        if not ok:
            break
        ok = subprocess.call(argv, env=home.env, stdin=subprocess.DEVNULL, stdout=log,
                             stderr=log, timeout=60) == 0
    handed = time.monotonic()
    deadline = handed + 600
    while ok and not all_whole(sources, outputs) and time.monotonic() < deadline:
        time.sleep(0.01)
    done = time.monotonic()
    ok = ok and all_same(sources, outputs)
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(60)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    shutil.rmtree(folder)
    return {"ok": ok, "wall": done - started, "handing": handed - started}


def med(runs, key="wall"):
    values = [r[key] for r in runs if r["ok"]]
    return bench.median(values) if values else float("nan")


def rng(runs, key="wall"):
    values = [r[key] for r in runs if r["ok"]]
    return f"{min(values):.2f}–{max(values):.2f}" if values else "–"


def render(args, facts, results, load_before, load_after, count, size):
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    aria = med(results["aria2c"])
    lines = [SECTION_BEGIN, "", "## Many small files (bench/run-smallfiles.sh)", "",
             f"{now}; {facts['cores']} cores ({facts['cpu']}), {facts['memory']}, "
             f"Linux {facts['kernel']}; load average {load_before} before, {load_after} after "
             "(the machine was shared with other builds and test runs).",
             f"Command: `bench/run-smallfiles.sh {' '.join(args.raw)}`".rstrip() +
             "; Release build.", "",
             f"{count} files of {size // MIB} MiB from one nginx on 127.0.0.1, three at a time, "
             f"{args.rounds} rounds, the tools in turn:", "",
             "| tool | wall median | range | / aria2c | goal | failed |",
             "|---|---|---|---|---|---|"]
    rows = [("`tvxget -q -d DIR -l LIST URL...`", "tvxget", TVXGET_GOAL),
            ("`aria2c -j3 -i FILE -d DIR`", "aria2c", None),
            ("hand-off: `tvx URL` to a running `tvx`, one by one", "tvx", TVX_GOAL),
            ("hand-off: `tvx URL...` to a running `tvx`, all at once", "tvx-batch", TVX_GOAL)]
    for label, key, goal in rows:
        runs = results[key]
        if not runs:
            continue  # left out (--no-batch)
        ratio = med(runs) / aria if aria > 0 else float("nan")
        goal_text = (f"≤ {goal} x: {'met' if ratio <= goal else '**not met**'}" if goal
                     else "")
        lines.append(f"| {label} | {med(runs):.2f} s | {rng(runs)} s | {ratio:.2f} | "
                     f"{goal_text} | {sum(1 for r in runs if not r['ok'])} |")
    lines += ["", "A hand-off's wall time runs from the first `tvx` call until every file is "
              f"whole in the folder; handing the {count} addresses over alone took "
              f"{med(results['tvx'], 'handing'):.2f} s one by one and "
              f"{med(results['tvx-batch'], 'handing'):.2f} s at once (medians). tvx and tvxget "
              "ran with the "
              "settings' defaults (three downloads at a time, five sections each, a progress "
              "window for each download in tvx) and UseAutoFU, IShowAddDialog, "
              "ShowDownloadCompleteDialog 0.", "", SECTION_END]
    return "\n".join(lines) + "\n"


def write_section(path, section):
    text = open(path).read() if os.path.exists(path) else ""
    begin, end = text.find(SECTION_BEGIN), text.find(SECTION_END)
    if begin >= 0 and end > begin:
        text = text[:begin] + section + text[end + len(SECTION_END) + 1:]
    else:
        text = text.rstrip("\n") + "\n\n" + section
    with open(path, "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tvx", required=True)
    parser.add_argument("--tvxget", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--files", type=int, default=100)
    parser.add_argument("--file-mib", type=int, default=1)
    parser.add_argument("--write", action="store_true",
                        help="put the section into bench/RESULTS.md")
    parser.add_argument("--quick", action="store_true", help="one round of 10 files")
    parser.add_argument("--no-batch", action="store_true",
                        help="leave out the batch hand-off (for a tvx that hands over one "
                             "address per start)")
    args = parser.parse_args()
    if args.quick:
        args.rounds, args.files = 1, 10
    args.raw = gui.without_binaries(sys.argv[1:])
    size = args.file_mib * MIB

    base = os.environ.get("BENCH_TMP", "/var/tmp")
    work = bench.pick_work_folder(base, 3 * args.files * size + 100 * MIB)
    nginx = None
    try:
        with open(os.path.join(work, "smallfiles.log"), "ab") as log:
            data = os.path.join(work, "data")
            os.makedirs(data)
            nginx = bench.Nginx(work, data)
            home = Home(work)
            warm_up(args.tvxget, home, nginx, data, work, log)
            names = [f"small-{i:03d}.bin" for i in range(args.files)]
            sources = [os.path.join(data, n) for n in names]
            make_files(sources, size)
            urls = [nginx.url(n, False) for n in names]
            facts = bench.machine_facts()
            load_before = bench.load_average()
            results = {"tvxget": [], "aria2c": [], "tvx": [], "tvx-batch": []}
            for i in range(args.rounds):
                for key, run in (
                        ("tvxget", lambda: run_tvxget(args.tvxget, home, urls, sources,
                                                      os.path.join(work, "dl"), work, log)),
                        ("aria2c", lambda: run_aria2c(urls, sources, os.path.join(work, "dl"),
                                                      work, log)),
                        ("tvx", lambda: run_tvx(args.tvx, home, urls, sources,
                                                os.path.join(work, "dl"), log)),
                        ("tvx-batch", lambda: run_tvx(args.tvx, home, urls, sources,
                                                      os.path.join(work, "dl"), log, True))):
                    if key == "tvx-batch" and args.no_batch:
                        continue
                    r = run()
                    results[key].append(r)
                    print(f"round {i + 1}, {key}: {r}", flush=True)
            load_after = bench.load_average()
        section = render(args, facts, results, load_before, load_after, args.files, size)
        print(section)
        if args.write:
            write_section(os.path.join(HERE, "RESULTS.md"), section)
    finally:
        if nginx:
            nginx.stop()
        if os.environ.get("BENCH_KEEP"):
            print(f"work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
