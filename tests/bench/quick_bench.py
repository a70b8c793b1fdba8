#!/usr/bin/python3
"""Runs a benchmark's quick mode, one round on its smallest files, with this build's
programs, and checks what it wrote: every scenario and tool reported, every run finished with
the served file byte for byte. Never its times: those are for the benchmark's own report.

  quick_bench.py cli BUILD   bench/run.sh --quick (scenarios A to F, tvxget and the others)
  quick_bench.py gui BUILD   bench/run-gui.sh --quick (tvx and tvxget)
  quick_bench.py small BUILD bench/run-smallfiles.sh --quick (tvxget, aria2c, the hand-offs)
"""

import os
import re
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE, "bench"))
import bench  # noqa: E402  (the scenarios and their tools)
import gui  # noqa: E402  (the section markers)

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def run(argv, env):
    print("+", " ".join(argv), flush=True)
    done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    print(done.stdout, flush=True)
    check(done.returncode == 0, f"{argv[0]} exited with {done.returncode}")
    return done.stdout


def table_rows(text, heading):
    """The rows of the first table after the heading, as lists of cells."""
    at = text.find(heading)
    if at < 0:
        return []
    rows = []
    for line in text[at:].splitlines()[1:]:
        if line.startswith("|"):
            if not line.startswith("|---"):
                rows.append([c.strip() for c in line.strip("|").split("|")])
        elif rows:
            break
    return rows[1:]  # without the head


def check_cli(build, env, tmp):
    report = os.path.join(tmp, "report.md")
    env["TVXGET"] = os.path.join(build, "tvxget")
    run(["bash", os.path.join(SOURCE, "bench", "run.sh"), "--quick", "--reps", "1",
         "--out", report], env)
    text = open(report).read() if os.path.exists(report) else ""
    check(bool(text), f"no report in {report}")
    for key, sc in bench.scenarios("tvxget").items():
        if key in ("G", "H"):  # only when named: 11 GiB of disk
            continue
        heading = f"## {key}. {sc.title}, "
        rows = {r[0]: r for r in table_rows(text, heading)}
        check(set(rows) == {t.label for t in sc.tools},
              f"{key}: tools {sorted(rows)}, expected {sorted(t.label for t in sc.tools)}")
        for label, row in rows.items():
            # A resumed run that ended before its kill is the machine's speed, not a fault.
            early = f"- failed: {label}, round 1: finished before the kill" in text
            check(row[1] == "1/1" or (sc.resume and early), f"{key}, {label}: {row[1]} runs ok")
    for line in text.splitlines():
        if line.startswith("- failed:"):
            check(line.endswith("finished before the kill"), line)
    check("## Tools" in text, "no tools section")


def check_gui(build, env, tmp):
    env["TVX"] = os.path.join(build, "tvx")
    env["TVXGET"] = os.path.join(build, "tvxget")
    out = run(["bash", os.path.join(SOURCE, "bench", "run-gui.sh"), "--quick", "--rounds", "1",
               "--file-mib", "20", "--entries", "1000"], env)
    begin, end = out.find(gui.SECTION_BEGIN), out.find(gui.SECTION_END)
    check(0 <= begin < end, "no section between the markers")
    # tvx's exit status is not the benchmark's to judge: with the sanitizers, the leak check
    # reports a buffer the system's D-Bus library keeps.
    section = out[begin:end]
    check(re.search(r"Start-up with a list of 1000 entries, 1 rounds \(0 without a first "
                    r"screen\)", section) is not None, "start-up: no first screen")
    rows = {r[0]: r for r in table_rows(section, "Three downloads of")}
    check(set(rows) == {"`tvxget`", "`tvx`"}, f"download rows {sorted(rows)}")
    for name, row in rows.items():
        check(row[-1] == "0", f"{name}: {row[-1]} failed downloads")


def check_small(build, env, tmp):
    env["TVX"] = os.path.join(build, "tvx")
    env["TVXGET"] = os.path.join(build, "tvxget")
    out = run(["bash", os.path.join(SOURCE, "bench", "run-smallfiles.sh"), "--quick"], env)
    rows = table_rows(out, "## Many small files")
    check(len(rows) == 4, f"small files: {len(rows)} tools reported, expected 4")
    for row in rows:
        check(row[-1] == "0", f"small files, {row[0]}: {row[-1]} failed runs")


def main():
    kind, build = sys.argv[1], os.path.abspath(sys.argv[2])
    tmp_base = os.path.join(build, "testtmp")
    os.makedirs(tmp_base, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="bench-", dir=tmp_base) as tmp:
        env = dict(os.environ)
        env["BENCH_TMP"] = tmp
        {"cli": check_cli, "gui": check_gui, "small": check_small}[kind](build, env, tmp)
    for f in failures:
        print("FAILED:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
