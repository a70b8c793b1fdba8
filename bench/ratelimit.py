#!/usr/bin/python3
"""Speed limit accuracy: tvxget --limit-rate against aria2c and curl at the same limit.

Starts nginx on a free 127.0.0.1 port (bench.py's own set-up), makes a sparse file of zeros,
downloads it with each tool at one limit for all connections together, checks the file byte
for byte and reports, per tool, the wall time against size / limit: how far the received rate
stays from the limit. Only loopback traffic.
"""

import argparse
import datetime
import os
import shutil
import subprocess
import sys

import bench

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = bench.MIB
BEGIN = "<!-- rate-limit: begin -->"
END = "<!-- rate-limit: end -->"


def tools(tvxget, limit_mib, sections):
    rate = f"{limit_mib}M"
    found = []
    if tvxget:
        def tvx(url, out):
            folder = os.path.dirname(out)
            return [tvxget, "-q", "-s", str(sections), "--limit-rate", rate, "-d", folder,
                    "-l", os.path.join(folder, "tvx-list.xml"), url]
        found.append(bench.Tool(f"tvxget -s {sections} --limit-rate {rate}", sections, tvx,
                                env=lambda out: dict(bench.TVX_SHARED)))
    found.append(bench.Tool(
        f"aria2c -x{sections} -s{sections} --max-overall-download-limit={rate}", sections,
        lambda url, out: ["aria2c", f"-x{sections}", f"-s{sections}", "--quiet=true",
                          f"--max-overall-download-limit={rate}", "--allow-overwrite=true",
                          "--auto-file-renaming=false", "-d", os.path.dirname(out),
                          "-o", os.path.basename(out), url]))
    found.append(bench.Tool(f"curl --limit-rate {rate}", 1,
                            lambda url, out: ["curl", "-sS", "--limit-rate", rate, "-o", out,
                                              url]))
    return found


def server_window(nginx, name, since):
    """Seconds from the first request's start to the last one's end, by nginx's log: the
    transfer itself, without the tool's start-up and its work after the last byte."""
    starts, ends = [], []
    with open(nginx.access_log, "rb") as log:
        log.seek(since)
        for line in log.read().decode(errors="replace").splitlines():
            fields = line.split(" ")
            if len(fields) < 2 or not fields[0].endswith("/" + name):
                continue
            try:
                end, took = float(fields[-2]), float(fields[-1])
            except ValueError:
                continue
            starts.append(end - took)
            ends.append(end)
    return max(ends) - min(starts) if starts else None


def make_sparse(path, size):
    with open(path, "wb") as f:
        f.truncate(size)
    os.chmod(path, 0o644)


def report(args, size, target, results, started, load_before, load_after):
    lines = [BEGIN, "", "## Speed limit accuracy", "",
             f"{started:%Y-%m-%d %H:%M} UTC, `bench/run-ratelimit.sh` ({args.reps} rounds): "
             f"{size / MIB:.0f} MiB of zeros from the local nginx at a limit of "
             f"{args.limit_mib} MiB/s for all connections together; the ideal wall time is "
             f"{target:.1f} s. Load average before {load_before}, after {load_after}. "
             "Error = received rate (size / wall) against the limit; a tool's start-up, its "
             "connection set-up and its work after the last byte (tvxget flushes the file "
             "before renaming it) count against it. Served = the same over the time nginx's "
             "log says the transfer took, from the first request's start to the last one's "
             "end.", "",
             "| tool | ok runs | wall s | rate MiB/s | error | served s | served error | CPU s |",
             "|---|---|---|---|---|---|---|---|"]
    for res in results:
        good = res.good()
        walls = [r.wall for r in good]
        rates = [size / MIB / w for w in walls]
        errors = [100 * (r / args.limit_mib - 1) for r in rates]
        cpus = [r.cpu for r in good]
        windows = [r.window for r in good if r.window]
        served = [100 * (size / MIB / w / args.limit_mib - 1) for w in windows]
        lines.append(f"| {res.tool.label} | {len(good)}/{len(res.runs)} | "
                     f"{bench.spread(walls, bench.secs)} | "
                     f"{bench.spread(rates, lambda v: f'{v:.3f}')} | "
                     f"{bench.spread(errors, lambda v: f'{v:+.1f} %')} | "
                     f"{bench.spread(windows, bench.secs)} | "
                     f"{bench.spread(served, lambda v: f'{v:+.1f} %')} | "
                     f"{bench.spread(cpus, bench.secs)} |")
        for r in res.runs:
            if not r.ok:
                lines.append(f"|  | failed: {r.note} | | | | | | |")
    tvx = next((r for r in results if r.tool.label.startswith("tvxget")), None)
    if tvx and tvx.good():
        wall = bench.median([r.wall for r in tvx.good()])
        off = 100 * (wall / target - 1)
        lines += ["", f"Target: tvxget's wall time within 5 % of {target:.1f} s: "
                      f"{wall:.2f} s ({off:+.1f} %), {bench.verdict(abs(off) <= 5)}."]
        windows = [r.window for r in tvx.good() if r.window]
        if windows:
            window = bench.median(windows)
            off = 100 * (window / target - 1)
            lines.append(f"The transfer as nginx served it: {window:.2f} s ({off:+.1f} %), "
                         f"{bench.verdict(abs(off) <= 5)}.")
    lines += ["", END]
    return "\n".join(lines) + "\n"


def write_section(path, section):
    text = open(path).read() if os.path.exists(path) else ""
    if BEGIN in text and END in text:
        head, rest = text.split(BEGIN, 1)
        text = head + section.rstrip("\n") + rest.split(END, 1)[1]
    else:
        text = text.rstrip("\n") + "\n\n" + section
    with open(path, "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tvxget", help="tvxget binary (omit to compare the others only)")
    parser.add_argument("--size-mib", type=int, default=60)
    parser.add_argument("--limit-mib", type=int, default=4)
    parser.add_argument("--sections", type=int, default=5)
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--out", help="report file whose speed limit section is replaced "
                                      "(default bench/RESULTS.md; '-' prints only)")
    args = parser.parse_args()

    size = args.size_mib * MIB
    target = size / (args.limit_mib * MIB)
    base = os.environ.get("BENCH_TMP") or "/var/tmp"
    work = bench.pick_work_folder(base, 2 * size + 64 * MIB)
    data = os.path.join(work, "data")
    os.makedirs(data)
    os.chmod(data, 0o755)
    started = datetime.datetime.now(datetime.timezone.utc)
    nginx = None
    try:
        nginx = bench.Nginx(work, data)
        if args.tvxget:
            bench.warm_up_tvxget(args.tvxget, work, nginx, data)
        name = "limited.bin"
        source = os.path.join(data, name)
        make_sparse(source, size)
        url = nginx.url(name)
        load_before = bench.load_average()
        results = [bench.Result(t, t.command(url, "x"), {}) for t in
                   tools(args.tvxget, args.limit_mib, args.sections)]
        for rnd in range(args.reps):
            for res in results:
                folder = os.path.join(work, "dl")
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
                since = nginx.log_size()
                run = bench.run_plain(res.tool, url, source, folder, nginx, name)
                run.window = server_window(nginx, name, since)
                res.runs.append(run)
                shutil.rmtree(folder, ignore_errors=True)
                status = "ok" if run.ok else "FAILED " + run.note
                window = f", served in {run.window:.2f} s" if run.window else ""
                print(f"  round {rnd + 1} {res.tool.label:48} {run.wall:7.2f} s "
                      f"({size / MIB / run.wall:.3f} MiB/s{window}): {status}", flush=True)
        section = report(args, size, target, results, started, load_before,
                         bench.load_average())
        print(section)
        out = args.out or os.path.join(HERE, "RESULTS.md")
        if out != "-":
            write_section(out, section)
            print(f"written to {out}")
    finally:
        if nginx:
            nginx.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
