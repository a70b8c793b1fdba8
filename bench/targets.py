"""The targets bench.py checks per scenario. Each line names the target, gives the medians it
rests on (tools measured side by side in the same run) and ends with "met" or "NOT met"; a
target whose numbers the run lacks says "not measured" and what it needs instead, so that a
target never drops out of the report unseen.
"""

import statistics

MIB = 1024 * 1024
SERVED_MAX = 1.002  # served / size: what tvxget may fetch beyond the file
RSS_MAX_MIB = 20  # peak RSS of tvxget on plain HTTP (A)
LIMIT_MAX = 1.05  # B, F: wall of tvxget -s 5 against the physical limit
CONSTANT_COST_MAX_S = 0.4  # I: wall of tvxget -s 5 minus the physical limit
CURL_MAX = 1.2  # A: wall of tvxget -s 1 against curl's
TLS_CPU_MAX = 1.1  # E: CPU per GB of tvxget against curl's


def verdict(ok):
    return "met" if ok else "NOT met"


def median(values):
    return statistics.median(values) if values else None


class Checks:
    """The verdict lines of one scenario, from its results (bench.Result, one per tool)."""

    def __init__(self, sc, size, results):
        self.sc = sc
        self.size = size
        self.by_label = {r.tool.label: r for r in results}
        self.lines = []

    def tvxget_labels(self):
        return [label for label in self.by_label if label.startswith("tvxget")]

    def others(self):
        return [label for label in self.by_label if not label.startswith("tvxget")]

    def figure(self, label, name):
        """The median of one figure over the tool's successful runs; None without any."""
        res = self.by_label.get(label)
        if res is None:
            return None
        good = res.good()
        served = [r for r in good if r.served is not None]
        values = {"wall": lambda: res.walls(),
                  "cpu": lambda: res.cpu_per_gb(self.size),
                  "rss": lambda: res.rss_mib(),
                  "rss_peak": lambda: [max(res.rss_mib())] if good else [],
                  "served": lambda: [r.served / self.size for r in served],
                  "excess": lambda: [(r.served - self.size) / MIB for r in served]}[name]()
        return median(values)

    def add(self, what, needs, judge):
        """needs: (what a missing value lacks, value) pairs; judge(*values) gives the numbers
        as text and whether the target is met."""
        missing = [lack for lack, value in needs if value is None]
        if missing:
            self.lines.append(f"{what}: not measured (needs {' and '.join(missing)})")
            return
        detail, ok = judge(*[value for _, value in needs])
        self.lines.append(f"{what}: {detail}: {verdict(ok)}")

    def need(self, label, name):
        return (f"a successful run of {label}", self.figure(label, name))

    # --- Targets shared by several scenarios ---------------------------------------------

    def wall_ratio(self, label, other, factor):
        self.add(f"wall of {label} ≤ {factor:.2f} × {other}'s",
                 [self.need(label, "wall"), self.need(other, "wall")],
                 lambda a, b: (f"{a:.2f} s against {b:.2f} s = {a / b:.2f} ×", a <= factor * b))

    def no_slower(self, label, other):
        self.add(f"wall of {label} no slower than {other}",
                 [self.need(label, "wall"), self.need(other, "wall")],
                 lambda a, b: (f"{a:.2f} s against {b:.2f} s", a <= b))

    def faster(self, label, other):
        self.add(f"wall of {label} below {other}'s",
                 [self.need(label, "wall"), self.need(other, "wall")],
                 lambda a, b: (f"{a:.2f} s against {b:.2f} s", a < b))

    def cpu_below(self, label, other):
        self.add(f"CPU per GB of {label} below {other}'s",
                 [self.need(label, "cpu"), self.need(other, "cpu")],
                 lambda a, b: (f"{a:.3f} s against {b:.3f} s", a < b))

    def served(self, label):
        self.add(f"served / size of {label} ≤ {SERVED_MAX}", [self.need(label, "served")],
                 lambda v: (f"{v:.4f}", v <= SERVED_MAX))

    def rss_below(self, label, limit_bytes, text):
        self.add(f"peak RSS of {label} < {text}", [self.need(label, "rss_peak")],
                 lambda v: (f"{v:.1f} MiB at the highest", v * MIB < limit_bytes))

    def within_limit(self, label, connections):
        limit = self.sc.limit_seconds(self.size, connections)
        self.add(f"wall of {label} ≤ {LIMIT_MAX} × the physical limit",
                 [self.need(label, "wall")],
                 lambda w: (f"{w:.2f} s against {limit:.2f} s = {w / limit:.3f} ×",
                            w <= LIMIT_MAX * limit))


def http_plain(c):
    """A: plain HTTP without throttling."""
    c.wall_ratio("tvxget -s 1", "curl", CURL_MAX)
    c.no_slower("tvxget -s 5", "tvxget -s 1")
    for label in c.tvxget_labels():
        c.cpu_below(label, "aria2c -x5 -s5")
    for label in c.tvxget_labels():
        c.add(f"peak RSS of {label} < {RSS_MAX_MIB} MiB", [c.need(label, "rss")],
              lambda v: (f"{v:.1f} MiB", v < RSS_MAX_MIB))
    for label in c.tvxget_labels():
        c.served(label)


def throttled(c):
    """B and F: the throttled file over 5 connections, against the limit and every other
    tool of the scenario."""
    c.within_limit("tvxget -s 5", 5)
    for other in c.others():
        c.faster("tvxget -s 5", other)
    c.served("tvxget -s 5")


def constant_cost(c):
    """I: what tvxget spends besides the transfer, whose own time the throttle fixes."""
    limit = c.sc.limit_seconds(c.size, 5)
    c.add(f"wall of tvxget -s 5 − the physical limit < {CONSTANT_COST_MAX_S} s",
          [c.need("tvxget -s 5", "wall")],
          lambda w: (f"{w:.2f} s − {limit:.2f} s = {w - limit:.2f} s",
                     w - limit < CONSTANT_COST_MAX_S))
    c.served("tvxget -s 5")


def ftp(c):
    """C: FTP in passive mode."""
    c.no_slower("tvxget -s 5", "aria2c -x5 -s5")
    c.no_slower("tvxget -s 5", "tvxget -s 1")


def resume(c):
    """D: B killed at half and started again. Whatever a run sends beyond the size without
    a kill (B) is not the kill's; compared at the table's precision of 0.01 MiB."""
    label = "tvxget -s 5"
    c.add(f"fetched twice by {label} no more than it sent beyond the size in B",
          [c.need(label, "excess"), ("B in the same run", c.sc.reference_excess.get(label))],
          lambda twice, plain: (f"{twice:.2f} MiB against {plain:.2f} MiB",
                                round(twice, 2) <= round(plain, 2)))


def https_plain(c):
    """E: HTTPS without throttling."""
    for label in c.tvxget_labels():
        c.add(f"CPU per GB of {label} ≤ {TLS_CPU_MAX} × curl's",
              [c.need(label, "cpu"), c.need("curl", "cpu")],
              lambda a, b: (f"{a:.3f} s against {b:.3f} s = {a / b:.2f} ×",
                            a <= TLS_CPU_MAX * b))


def large_file(c):
    """G and H: nothing of the engine grows with the file: the same tool needs no more
    memory for 5 GiB than for the 900 MiB file of A (plain) or E (TLS), with a mebibyte of
    slack for the allocator's moods."""
    small_key = "A" if c.sc.key == "H" else "E"
    for label in c.tvxget_labels():
        c.add(f"peak RSS of {label} ≤ its own in {small_key} + 1 MiB",
              [c.need(label, "rss_peak"),
               (f"{small_key} in the same run", c.sc.reference_rss.get(label))],
              lambda peak, small: (f"{peak:.1f} MiB against {small:.1f} MiB", peak <= small + 1))


BY_SCENARIO = {"A": [http_plain], "B": [throttled], "C": [ftp], "D": [resume],
               "E": [https_plain], "F": [throttled], "G": [large_file], "H": [large_file],
               "I": [constant_cost]}


def targets(sc, size, results):
    """The verdict lines of the scenario; none when tvxget was not in the run."""
    c = Checks(sc, size, results)
    if not c.tvxget_labels():
        return []
    for check in BY_SCENARIO.get(sc.key, []):
        check(c)
    # Scenarios A to D and I state their own memory target (A) or none; the others keep
    # the general bound.
    if sc.key in ("E", "F", "G", "H"):
        for label in c.tvxget_labels():
            c.rss_below(label, 40e6, "40 MB")
    return c.lines
