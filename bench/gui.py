#!/usr/bin/python3
"""Benchmark of the desktop program tvx under a private Xvfb display.

1. Start-up: tvx opens a generated list of many entries; measured is the wall time from
   starting the process to its first screen (tvx prints a line on stderr once its main
   window has been exposed and painted, when TVX_REPORT_FIRST_SCREEN is set), and the peak
   resident memory of that run (start, first screen, exit with the list saved).
2. Three downloads at full loopback speed: tvx starts three waiting entries of its list; the
   same three files are fetched by one tvxget run. Measured is the CPU time (user + system,
   GNU time) of each process per 10^9 bytes downloaded.

Every URL points at nginx on 127.0.0.1; every downloaded file is compared with the served one.
"""

import argparse
import datetime
import os
import select
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache folder left in the tree
sys.path.insert(0, HERE)
import bench  # noqa: E402  (servers, file making and machine facts are shared)

MIB = bench.MIB
GB = bench.GB
MARKER = "tvx: first screen shown"
SECTION_BEGIN = "<!-- desktop program: begin -->"
SECTION_END = "<!-- desktop program: end -->"

START_GOAL_S = 1.0
RSS_GOAL_MB = 80.0  # 10^6 bytes
CPU_RATIO_GOAL = 1.25


# --- The list file ------------------------------------------------------------------------------

def entry_text(fields):
    lines = [" <DownloadFile>"]
    for tag, value in fields:
        lines.append(f"         <{tag}>{value}</{tag}>")
    lines.append(" </DownloadFile>")
    return "\r\n".join(lines)


def write_list(path, entries):
    """The program's list format: CR LF lines, one <DownloadFile> block per entry."""
    head = f'<?xml version="1.0" encoding="UTF-8"?>\r\n<DownloadList\r\n   NextID="{len(entries) + 1}">'
    body = "\r\n".join(entry_text(e) for e in entries)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(head + "\r\n" + body + "\r\n</DownloadList>\r\n")


def big_list_entries(count, folder):
    """A user's long list: mostly finished downloads, some paused or failed, none started,
    so that opening it costs reading and showing, not downloading."""
    entries = []
    for i in range(1, count + 1):
        state = (2, 2, 2, 0, 4)[i % 5]  # downloaded, paused, error
        size = 1000 + i * 7919 % 900_000_000
        done = size if state == 2 else size // 3
        name = f"file-{i:05d}.bin"
        entries.append([
            ("ID", i),
            ("URL", f"http://127.0.0.1:9/site{i % 37}/dir{i % 101}/{name}"),
            ("FileName", os.path.join(folder, name)),
            ("State", state),
            ("Comment", f"entry {i}"),
            ("Size", size),
            ("SaveDir", folder + "/"),
            ("DownloadedSize", done),
            ("Referer", f"http://127.0.0.1:9/site{i % 37}/"),
            ("SaveAs", name),
            ("ResumeMode", 2),
            ("Date", "12/15/2026 10:%02d:%02d" % (i // 60 % 60, i % 60)),
        ])
    return entries


def waiting_entries(urls, folder):
    return [[("ID", i), ("URL", url), ("FileName", ""), ("State", 6), ("Size", 0),
             ("SaveDir", folder + "/"), ("DownloadedSize", 0)]
            for i, url in enumerate(urls, start=1)]


# --- Processes ----------------------------------------------------------------------------------

class Xvfb:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-nolisten", "unix", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        ready, _, _ = select.select([read_end], [], [], 20)
        while ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
            if number.endswith(b"\n"):
                break
        os.close(read_end)
        if not number.strip():
            bench.stop_process(self.proc)
            sys.exit("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def stop(self):
        bench.stop_process(self.proc)


def read_time_file(path):
    with open(path) as f:
        last = f.read().strip().splitlines()[-1].split()
    return float(last[0]), float(last[1]) + float(last[2]), int(last[3])


class Home:
    """tvx's program folder, settings and runtime folder, private to the benchmark."""

    def __init__(self, work, display):
        self.root = os.path.join(work, "tvx-home")
        self.env = dict(os.environ)
        self.env.update({
            "TARVEX_HOME": os.path.join(self.root, "home"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "DISPLAY": display,
            "QT_QPA_PLATFORM": "xcb",
        })
        self.env.pop("WAYLAND_DISPLAY", None)
        for key in ("TARVEX_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(self.env[key], exist_ok=True)
        os.chmod(self.env["XDG_RUNTIME_DIR"], 0o700)
        self.list_file = os.path.join(self.env["TARVEX_HOME"], "lists", "default.xml")
        os.makedirs(os.path.dirname(self.list_file), exist_ok=True)


def start_tvx(tvx, home, time_file, log):
    env = dict(home.env)
    env["TVX_REPORT_FIRST_SCREEN"] = "1"
    return subprocess.Popen(["/usr/bin/time", "-f", "%e %U %S %M", "-o", time_file, tvx],
                            env=env, stdin=subprocess.DEVNULL, stdout=log,
                            stderr=subprocess.PIPE)


def wait_marker(proc, log, seconds=60.0):
    """Seconds until tvx's first-screen line, or None when it ends or stays silent."""
    deadline = time.monotonic() + seconds
    pending = b""
    fd = proc.stderr.fileno()
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        chunk = os.read(fd, 4096)
        if not chunk:
            return None
        log.write(chunk)
        pending += chunk
        if MARKER.encode() in pending:
            return time.monotonic()
    return None


def end_tvx(proc, log):
    """SIGTERM ends tvx as its Exit command does (the list is saved). GNU time is the child,
    so the signal goes to tvx, GNU time's own child."""
    children = subprocess.run(["pgrep", "-P", str(proc.pid)], capture_output=True, text=True)
    for pid in children.stdout.split():
        os.kill(int(pid), signal.SIGTERM)
    rest = proc.stderr.read()
    log.write(rest)
    try:
        return proc.wait(60)
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.wait()


def start_up_round(tvx, home, entries, work, log):
    write_list(home.list_file, entries)
    time_file = os.path.join(work, "time-start.txt")
    started = time.monotonic()
    proc = start_tvx(tvx, home, time_file, log)
    shown = wait_marker(proc, log)
    status = end_tvx(proc, log)
    wall, cpu, rss = read_time_file(time_file)
    if shown is None:
        return None
    return {"first": shown - started, "rss": rss * 1024 / 1e6, "status": status, "cpu": cpu}


def wait_downloads(proc, sources, outputs, seconds):
    """Polls until every output equals its source (sizes first, then cmp), or tvx ends."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and proc.poll() is None:
        if all(os.path.exists(o) and os.path.getsize(o) == os.path.getsize(s)
               for s, o in zip(sources, outputs)):
            if all(bench.same_bytes(s, o) for s, o in zip(sources, outputs)):
                return True
        time.sleep(0.05)
    return False


def set_settings(home, values):
    """Sets values in the settings file tvx wrote on its first run (tvx is not running)."""
    path = os.path.join(home.env["XDG_CONFIG_HOME"], "Orvel", "HKCU.ini")
    with open(path) as f:
        lines = f.read().splitlines()
    for key, value in values.items():
        found = [i for i, line in enumerate(lines) if line.startswith(key + "=")]
        if not found:
            sys.exit(f"no {key} in {path}")
        for i in found:
            lines[i] = f"{key}=sz:{value}"
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def tvx_downloads(tvx, home, urls, sources, folder, work, log):
    """tvx starts with an empty list; each URL comes as a second start hands it over (as a
    browser or a user would), added without the dialog into the default save folder. (Waiting
    entries left in the list would first ask whether to resume them.)"""
    os.makedirs(folder)
    set_settings(home, {"IShowAddDialog": "0", "DefaultSaveFolder": folder + "/"})
    write_list(home.list_file, [])
    outputs = [os.path.join(folder, os.path.basename(s)) for s in sources]
    time_file = os.path.join(work, "time-tvx.txt")
    started = time.monotonic()
    proc = start_tvx(tvx, home, time_file, log)
    ok = wait_marker(proc, log) is not None
    for url in urls:
        ok = ok and subprocess.call([tvx, url], env=home.env, stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=log, timeout=60) == 0
    ok = ok and wait_downloads(proc, sources, outputs, 600)
    done = time.monotonic()
    end_tvx(proc, log)
    ended = time.monotonic()
    wall, cpu, rss = read_time_file(time_file)
    shutil.rmtree(folder)
    return {"ok": ok, "wall": wall, "cpu": cpu, "rss": rss * 1024 / 1e6,
            "to_done": done - started, "exit": ended - done}


def tvxget_downloads(tvxget, home, urls, sources, folder, work, log):
    os.makedirs(folder)
    argv = [tvxget, "-q", "-d", folder, "-l", os.path.join(folder, "tvx-list.xml"), *urls]
    status, wall, cpu, rss = bench.timed(argv, home.env, os.path.join(work, "time-get.txt"), log)
    ok = status == 0 and all(bench.same_bytes(s, os.path.join(folder, os.path.basename(s)))
                             for s in sources)
    shutil.rmtree(folder)
    return {"ok": ok, "wall": wall, "cpu": cpu, "rss": rss * 1024 / 1e6, "argv": argv}


# --- Report -------------------------------------------------------------------------------------

def med(values):
    return bench.median(values) if values else float("nan")


def rng(values, fmt):
    return f"{fmt.format(min(values))}–{fmt.format(max(values))}" if values else "–"


def verdict(ok):
    return "met" if ok else "**not met**"


def render(args, facts, starts, downloads, load_before, load_after, file_size):
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    firsts = [r["first"] for r in starts]
    rsses = [r["rss"] for r in starts]
    lines = [SECTION_BEGIN, "", "## Desktop program `tvx` (bench/run-gui.sh)", "",
             f"{now}; {facts['cores']} cores ({facts['cpu']}), {facts['memory']}, "
             f"Linux {facts['kernel']}; load average {load_before} before, {load_after} after.",
             f"Command: `bench/run-gui.sh {' '.join(args.raw)}`".rstrip() + "; Release build, "
             "Xvfb 1280x1024x24.", ""]
    lines += [f"Start-up with a list of {args.entries} entries, {len(starts)} rounds "
              f"({args.rounds - len(starts)} without a first screen):", "",
              "| | median | range | goal | |", "|---|---|---|---|---|",
              f"| start to first screen | {med(firsts):.2f} s | {rng(firsts, '{:.2f}')} s "
              f"| < {START_GOAL_S:.0f} s | {verdict(med(firsts) < START_GOAL_S)} |",
              f"| peak RSS (start, first screen, exit) | {med(rsses):.1f} MB "
              f"| {rng(rsses, '{:.1f}')} MB | < {RSS_GOAL_MB:.0f} MB "
              f"| {verdict(max(rsses, default=1e9) < RSS_GOAL_MB)} |", ""]
    total = 3 * file_size
    per_gb = {}
    lines += [f"Three downloads of {file_size // MIB} MiB each at once from nginx on 127.0.0.1 "
              f"(settings' defaults: 3 at a time, 5 sections), {args.rounds} rounds, the two "
              "programs in turn:", "",
              "| program | wall median | CPU/GB median | CPU/GB range | peak RSS | failed |",
              "|---|---|---|---|---|---|"]
    for name in ("tvxget", "tvx"):
        good = [r for r in downloads[name] if r["ok"]]
        cpu = [r["cpu"] / (total / GB) for r in good]
        per_gb[name] = med(cpu)
        lines.append(f"| `{name}` | {med([r['wall'] for r in good]):.2f} s | {med(cpu):.3f} s "
                     f"| {rng(cpu, '{:.3f}')} s | {med([r['rss'] for r in good]):.1f} MB "
                     f"| {len(downloads[name]) - len(good)} |")
    ratio = per_gb["tvx"] / per_gb["tvxget"] if per_gb["tvxget"] > 0 else float("nan")
    lines += ["", f"CPU per GB of `tvx` / `tvxget`: {ratio:.2f} (goal at most "
              f"{CPU_RATIO_GOAL}): {verdict(ratio <= CPU_RATIO_GOAL)}. `tvx`'s figure includes "
              "its start with an empty list, the first screen and its exit; `tvxget`'s its own "
              "start and exit.", "",
              "`tvx` started with an empty list and got each URL from a second start `tvx URL` "
              "(settings: IShowAddDialog 0, DefaultSaveFolder the download folder); `tvxget` ran as "
              "`tvxget -q -d DIR -l DIR/tvx-list.xml URL URL URL`, with the same settings.", "",
              SECTION_END]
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


def without_binaries(argv):
    """The user's own options, for the report: run-gui.sh adds --tvx and --tvxget."""
    kept, skip = [], False
    for a in argv:
        if skip:
            skip = False
        elif a in ("--tvx", "--tvxget"):
            skip = True
        else:
            kept.append(a)
    return kept


# --- Main ---------------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tvx", required=True)
    parser.add_argument("--tvxget", required=True)
    parser.add_argument("--quick", action="store_true", help="300 MiB files, 2 rounds")
    parser.add_argument("--rounds", type=int, default=None)
    parser.add_argument("--entries", type=int, default=10000)
    parser.add_argument("--file-mib", type=int, default=None,
                        help="size of each download (default 900, quick 300)")
    parser.add_argument("--write", action="store_true",
                        help="put the section into bench/RESULTS.md")
    args = parser.parse_args()
    args.raw = without_binaries(sys.argv[1:])
    if args.rounds is None:
        args.rounds = 2 if args.quick else 5
    file_size = (args.file_mib or (300 if args.quick else 900)) * MIB

    base = os.environ.get("BENCH_TMP", "/var/tmp")
    work = bench.pick_work_folder(base, 2 * 3 * file_size + 100 * MIB)
    log_path = os.path.join(work, "gui-bench.log")
    xvfb = nginx = None
    try:
        with open(log_path, "ab") as log:
            xvfb = Xvfb()
            data = os.path.join(work, "data")
            os.makedirs(data)
            nginx = bench.Nginx(work, data)
            home = Home(work, xvfb.display)
            facts = bench.machine_facts()
            load_before = bench.load_average()

            entries = big_list_entries(args.entries, os.path.join(work, "old"))
            starts = []
            for i in range(args.rounds):
                r = start_up_round(args.tvx, home, entries, work, log)
                print(f"start-up round {i + 1}: {r}", flush=True)
                if r is not None:
                    starts.append(r)

            names = [f"gui-{i}.bin" for i in range(3)]
            sources = [os.path.join(data, n) for n in names]
            for s in sources:
                bench.make_file(s, file_size)
            urls = [nginx.url(n) for n in names]
            downloads = {"tvxget": [], "tvx": []}
            for i in range(args.rounds):
                g = tvxget_downloads(args.tvxget, home, urls, sources,
                                     os.path.join(work, "dl-get"), work, log)
                downloads["tvxget"].append(g)
                print(f"downloads round {i + 1}, tvxget: {g}", flush=True)
                t = tvx_downloads(args.tvx, home, urls, sources, os.path.join(work, "dl-tvx"),
                                  work, log)
                downloads["tvx"].append(t)
                print(f"downloads round {i + 1}, tvx: {t}", flush=True)
            load_after = bench.load_average()
        section = render(args, facts, starts, downloads, load_before, load_after, file_size)
        print(section)
        if args.write:
            write_section(os.path.join(HERE, "RESULTS.md"), section)
    finally:
        if nginx:
            nginx.stop()
        if xvfb:
            xvfb.stop()
        if os.environ.get("BENCH_KEEP"):
            print(f"work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
