#!/usr/bin/python3
"""Runs a benchmark's quick mode, one round on its smallest files, with this build's
programs, and checks what it wrote: every scenario and tool reported, every run finished with
the served file byte for byte. Never its times: those are for the benchmark's own report.

  quick_bench.py cli BUILD   bench/run.sh --quick (the default scenarios, tvxget and the others)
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


def size_of(heading_rest):
    """The file size a scenario's heading gives: "90 MiB" or "3,000,000 bytes"."""
    m = re.match(r"([\d,]+) (MiB|bytes)$", heading_rest.strip())
    if not m:
        return None
    return int(m.group(1).replace(",", "")) * (bench.MIB if m.group(2) == "MiB" else 1)


def scenario_text(text, key):
    """The scenario's section of the report, from its heading to the next one."""
    m = re.search(rf"^## {key}\. .*?(?=^## |\Z)", text, re.M | re.S)
    return m.group(0) if m else ""


def check_figures(key, sc, section, unmeasured_ok):
    """The figures rest on the size of the file served: nginx sent at least that much for
    every complete download, and the physical limit is that size over the connections."""
    size = size_of(section.splitlines()[0][len(f"## {key}. {sc.title}, "):])
    check(size is not None, f"{key}: no size in the heading")
    if size is None:
        return
    table = table_rows(section, f"## {key}.")
    if sc.proto != "ftp" and not sc.resume:
        for row in table:
            served = float(row[-1].split()[0]) if row[-1] != "–" else None
            check(served is not None and served >= 1.0,
                  f"{key}, {row[0]}: served / size {row[-1]}, below the whole file")
    if sc.throttled and not sc.resume:
        m = re.search(r"Physical limit: size / \(connections × (\d+) MiB/s\) = ([\d.]+) s "
                      r"for 5 connections", section)
        check(m is not None, f"{key}: no physical limit for 5 connections")
        if m:
            expected = size / (5 * int(m.group(1)) * bench.MIB)
            check(abs(float(m.group(2)) - expected) < 0.01,
                  f"{key}: limit {m.group(2)} s, expected {expected:.2f} s for {size} bytes")
    # Every target of the scenario is judged on numbers of this run (a resumed run that
    # ended before its kill leaves its target unmeasured, as its row says).
    verdicts = [line for line in section.splitlines() if line.startswith("- ")
                and not line.startswith("- failed:")]
    check(bool(verdicts), f"{key}: no targets")
    for line in verdicts:
        judged = line.endswith(": met") or line.endswith(": NOT met")
        check(judged or (unmeasured_ok and "not measured" in line), f"{key}: {line}")


def check_cli(build, env, tmp):
    report = os.path.join(tmp, "report.md")
    env["TVXGET"] = os.path.join(build, "tvxget")
    run(["bash", os.path.join(SOURCE, "bench", "run.sh"), "--quick", "--reps", "1",
         "--out", report], env)
    text = open(report).read() if os.path.exists(report) else ""
    check(bool(text), f"no report in {report}")
    all_scenarios = bench.scenarios("tvxget")
    for key in bench.DEFAULT_SCENARIOS:
        sc = all_scenarios[key]
        section = scenario_text(text, key)
        check(section.startswith(f"## {key}. {sc.title}, "), f"{key}: no section")
        rows = {r[0]: r for r in table_rows(section, f"## {key}.")}
        check(set(rows) == {t.label for t in sc.tools},
              f"{key}: tools {sorted(rows)}, expected {sorted(t.label for t in sc.tools)}")
        any_early = False
        for label, row in rows.items():
            # A resumed run that ended before its kill is the machine's speed, not a fault.
            early = f"- failed: {label}, round 1: finished before the kill" in section
            any_early = any_early or (sc.resume and early)
            check(row[1] == "1/1" or (sc.resume and early), f"{key}, {label}: {row[1]} runs ok")
        if section:
            check_figures(key, sc, section, any_early)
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
