#!/usr/bin/python3
"""Side-by-side download benchmark: tvxget against aria2c, axel and curl.

Starts nginx and vsftpd on free 127.0.0.1 ports with their own config in a work folder (and
throttle.py before nginx for the throttled scenarios), makes random test files there, runs every tool several times per scenario (tools taken in
turn within each round, so that a change of machine load hits them all alike), checks
every downloaded file byte for byte and writes a Markdown report with medians and spread.
Only loopback traffic: every URL points at 127.0.0.1.
"""

import argparse
import datetime
import os
import platform
import re
import shlex
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from targets import targets, verdict  # noqa: F401  (verdict: ratelimit.py uses bench's)

MIB = 1024 * 1024
GB = 1000 ** 3
RATE_MIB = 10  # per connection in throttled scenarios (B, D, F), MiB/s
# The rate of the constant-cost scenario (I): slow enough that the transfer of a small file
# takes seconds, so that what a tool spends besides the transfer shows beside it.
SLOW_RATE_MIB = 2

HERE = os.path.dirname(os.path.abspath(__file__))


# --- Tools ------------------------------------------------------------------------------------

class Tool:
    """One way to download: a label, how many connections it opens, its command line and
    the environment it needs beside the inherited one (both given the output path)."""

    def __init__(self, label, connections, argv, resume_argv=None, env=None):
        self.label = label
        self.connections = connections
        self._argv = argv
        self._resume_argv = resume_argv or argv
        self._env = env

    def command(self, url, out, resume=False):
        return (self._resume_argv if resume else self._argv)(url, out)

    def extra_env(self, out):
        return self._env(out) if self._env else {}

    def environment(self, out):
        env = dict(os.environ)
        env.update(self.extra_env(out))
        return env


# Settings and program folder that every tvxget run shares; made by one warm-up run (see
# warm_up_tvxget), as a user's runs find the settings their first run wrote.
TVX_SHARED = {}


def tvxget_tool(binary, sections):
    # tvxget names the file after the URL and saves it into -d; each run keeps its own list
    # beside its download, which is what the resume scenario starts again from.
    def argv(url, out):
        folder = os.path.dirname(out)
        return [binary, "-q", "-s", str(sections), "-d", folder,
                "-l", os.path.join(folder, "tvx-list.xml"), url]

    def env(out):
        return dict(TVX_SHARED)
    return Tool(f"tvxget -s {sections}", sections, argv, env=env)


def warm_up_tvxget(binary, work, nginx, data):
    """One small download that writes the settings and the program folder tvxget creates on
    its first run, so that no measured run pays for that."""
    shared = os.path.join(work, "tvx-shared")
    TVX_SHARED.update({"TARVEX_HOME": os.path.join(shared, "home"),
                       "XDG_CONFIG_HOME": os.path.join(shared, "config")})
    name = "warm-up.bin"
    source = os.path.join(data, name)
    make_file(source, MIB)
    out = os.path.join(shared, "dl", name)
    os.makedirs(os.path.dirname(out))
    tool = tvxget_tool(binary, 1)
    status = subprocess.call(tool.command(nginx.url(name), out),
                             env=tool.environment(out), stdin=subprocess.DEVNULL)
    if status != 0 or not same_bytes(source, out):
        sys.exit(f"tvxget's warm-up download failed (status {status})")
    os.remove(source)
    shutil.rmtree(os.path.dirname(out))
    # The FTP scenario measures passive mode, which the settings leave off by default.
    settings = os.path.join(TVX_SHARED["XDG_CONFIG_HOME"], "Orvel", "HKCU.ini")
    with open(settings) as f:
        text = f.read()
    if "UseFTPPASVMode=sz:0" not in text:
        sys.exit(f"no UseFTPPASVMode=sz:0 in {settings}; cannot switch tvxget to passive FTP")
    with open(settings, "w") as f:
        f.write(text.replace("UseFTPPASVMode=sz:0", "UseFTPPASVMode=sz:1"))


def trust_in_tvxget(authority):
    """Makes every tvxget run trust the benchmark's certificate authority, as a user names a
    company's authority in the settings."""
    settings = os.path.join(TVX_SHARED["XDG_CONFIG_HOME"], "Orvel", "HKCU.ini")
    with open(settings) as f:
        lines = f.read().splitlines()
    kept = [line for line in lines if not line.startswith("TrustedCertificatesFile=")]
    if len(kept) == len(lines):
        sys.exit(f"no TrustedCertificatesFile in {settings}; cannot make tvxget trust the "
                 "benchmark's certificates")
    at = next(i for i, line in enumerate(lines) if line.startswith("TrustedCertificatesFile="))
    kept.insert(at, f"TrustedCertificatesFile=sz:{authority}")
    with open(settings, "w") as f:
        f.write("\n".join(kept) + "\n")


def aria2_tool(authority=None, min_split=None):
    """aria2c with 5 connections; min_split (e.g. "1M") lowers its minimum split size from
    the default 20 MiB, below which it opens fewer connections than asked for."""
    trust = [f"--ca-certificate={authority}"] if authority else []
    split = [f"-k{min_split}"] if min_split else []

    def argv(url, out, extra=()):
        return ["aria2c", "-x5", "-s5", *split, "--quiet=true", "--allow-overwrite=true",
                "--auto-file-renaming=false", *trust, *extra,
                "-d", os.path.dirname(out), "-o", os.path.basename(out), url]
    return Tool(" ".join(["aria2c -x5 -s5", *split]), 5, argv,
                lambda url, out: argv(url, out, ["--continue=true"]))


def axel_tool():
    # axel resumes by itself when its state file lies beside the output.
    return Tool("axel -n 5", 5, lambda url, out: ["axel", "-q", "-n", "5", "-o", out, url])


def curl_tool(authority=None):
    trust = ["--cacert", authority] if authority else []
    return Tool("curl", 1, lambda url, out: ["curl", "-sS", *trust, "-o", out, url],
                lambda url, out: ["curl", "-sS", *trust, "-C", "-", "-o", out, url])


def make_certificates(work):
    """A certificate authority of the benchmark's own and a certificate it issues for
    127.0.0.1, made with openssl; returns (authority, certificate, key)."""
    folder = os.path.join(work, "pki")
    os.makedirs(folder)
    ca, ca_key = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca.key")
    cert, key = os.path.join(folder, "server.pem"), os.path.join(folder, "server.key")
    csr = os.path.join(folder, "server.csr")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run(["openssl", "req", "-x509", *ec, "-keyout", ca_key, "-out", ca,
                    "-days", "30", "-subj", "/CN=Tarvex Bench Authority",
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign"], check=True, **quiet)
    subprocess.run(["openssl", "req", "-new", *ec, "-keyout", key, "-out", csr,
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, **quiet)
    extensions = os.path.join(folder, "ext.cnf")
    with open(extensions, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key,
                    "-CAcreateserial", "-out", cert, "-days", "30", "-extfile", extensions],
                   check=True, **quiet)
    return ca, cert, key


# --- Servers ----------------------------------------------------------------------------------

def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, proc, name, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            sys.exit(f"{name} exited at start (status {proc.returncode}); see its log")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"{name} did not listen on 127.0.0.1:{port}")


class Nginx:
    """nginx serving the data folder under /free/; the same again over TLS on a second port
    when given a certificate and its key (the desktop program's benchmark needs plain HTTP
    only)."""

    def __init__(self, work, root, certificate=None, key=None):
        self.folder = os.path.join(work, "nginx")
        os.makedirs(self.folder)
        self.port = free_port()
        self.tls_port = free_port() if certificate else None
        # The throttle's upstream ports (see Throttle): a small send buffer, so that nginx
        # counts little more than what the throttle has passed on when a client closes.
        self.paced_port = free_port()
        self.paced_tls_port = free_port() if certificate else None
        self.access_log = os.path.join(self.folder, "access.log")
        f = self.folder
        user = "user root;\n" if os.geteuid() == 0 else ""
        config = f"""daemon off;
master_process off;
worker_processes 1;
{user}pid {f}/nginx.pid;
error_log {f}/error.log warn;
events {{ worker_connections 256; }}
http {{
  log_format bench '$uri $status $body_bytes_sent "$http_range" $msec $request_time';
  access_log {self.access_log} bench;
  client_body_temp_path {f}/client_body;
  proxy_temp_path {f}/proxy;
  fastcgi_temp_path {f}/fastcgi;
  uwsgi_temp_path {f}/uwsgi;
  scgi_temp_path {f}/scgi;
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  server {{
    listen 127.0.0.1:{self.port};
    listen 127.0.0.1:{self.paced_port} sndbuf=16k;
    server_name localhost;
    location /free/ {{ alias {root}/; }}
  }}
{self._tls_server(root, certificate, key)}}}
"""
        conf = os.path.join(f, "nginx.conf")
        with open(conf, "w") as out:
            out.write(config)
        self.proc = subprocess.Popen(["nginx", "-p", f, "-c", conf, "-e", f + "/error.log"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_listening(self.port, self.proc, "nginx")
        if self.tls_port:
            wait_listening(self.tls_port, self.proc, "nginx")

    def _tls_server(self, root, certificate, key):
        if not certificate:
            return ""
        return f"""  server {{
    listen 127.0.0.1:{self.tls_port} ssl;
    listen 127.0.0.1:{self.paced_tls_port} ssl sndbuf=16k;
    server_name localhost;
    ssl_certificate {certificate};
    ssl_certificate_key {key};
    location /free/ {{ alias {root}/; }}
  }}
"""

    def url(self, name, tls=False, port=None):
        """The file's address; port: another port that reaches this nginx (a throttle's)."""
        if tls and not self.tls_port:
            raise ValueError("this nginx was started without a certificate")
        scheme, own = ("https", self.tls_port) if tls else ("http", self.port)
        return f"{scheme}://127.0.0.1:{port or own}/free/{name}"

    def log_size(self):
        return os.path.getsize(self.access_log)

    def bytes_served(self, name, since):
        """Body bytes nginx sent for the file since a log offset (what left the server)."""
        total = 0
        with open(self.access_log, "rb") as log:
            log.seek(since)
            for line in log.read().decode(errors="replace").splitlines():
                fields = line.split(" ")
                if len(fields) >= 3 and fields[0].endswith("/" + name) and fields[2].isdigit():
                    total += int(fields[2])
        return total

    def settle(self, name, since, expected_min):
        """nginx logs a request when it ends; give the last ones a moment to reach the log."""
        deadline = time.monotonic() + 3.0
        served = self.bytes_served(name, since)
        while served < expected_min and time.monotonic() < deadline:
            time.sleep(0.1)
            served = self.bytes_served(name, since)
        time.sleep(0.2)
        return self.bytes_served(name, since)

    def stop(self):
        stop_process(self.proc)


class Throttle:
    """throttle.py in front of nginx's paced port: every connection gets rate_mib MiB/s from
    its first byte on, as over a link of that speed (nginx's limit_rate is per request and
    lets each request's first second out at once)."""

    def __init__(self, nginx, rate_mib, tls=False):
        self.rate_mib = rate_mib
        self.tls = tls
        self.port = free_port()
        upstream = nginx.paced_tls_port if tls else nginx.paced_port
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "throttle.py"), "--listen", str(self.port),
             "--upstream", str(upstream), "--rate-mib", str(rate_mib)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        wait_listening(self.port, self.proc, "throttle.py")

    def stop(self):
        stop_process(self.proc)


class Vsftpd:
    """vsftpd in the foreground: anonymous read-only, passive mode, data folder as root."""

    def __init__(self, work, root):
        self.folder = os.path.join(work, "vsftpd")
        empty = os.path.join(self.folder, "empty")
        os.makedirs(empty)
        os.chmod(self.folder, 0o755)
        os.chmod(empty, 0o755)
        self.port = free_port()
        config = f"""listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port={self.port}
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root={root}
local_enable=NO
write_enable=NO
pasv_enable=YES
port_enable=YES
connect_from_port_20=NO
use_sendfile=YES
max_clients=0
max_per_ip=0
xferlog_enable=NO
dirmessage_enable=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
secure_chroot_dir={empty}
vsftpd_log_file={self.folder}/vsftpd.log
"""
        conf = os.path.join(self.folder, "vsftpd.conf")
        with open(conf, "w") as out:
            out.write(config)
        os.chmod(conf, 0o600)
        self.proc = subprocess.Popen(["vsftpd", conf], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_listening(self.port, self.proc, "vsftpd")

    def url(self, name):
        return f"ftp://127.0.0.1:{self.port}/{name}"

    def stop(self):
        stop_process(self.proc)


def stop_process(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


# --- Scenarios --------------------------------------------------------------------------------

class Scenario:
    def __init__(self, key, title, proto, size, tools, rate_mib=None, resume=False):
        self.key = key
        self.title = title
        self.proto = proto
        self.size = size  # bytes in a full run; the quick mode divides it
        self.rate_mib = rate_mib  # the throttle's rate per connection, None for none
        self.throttled = rate_mib is not None
        self.tools = tools
        self.resume = resume
        self.reference_excess = {}  # D: what B sent beyond the size per tool, MiB
        self.reference_rss = {}  # H, G: each tool's peak RSS in A, E (MiB)

    def limit_seconds(self, size, connections):
        """The physical limit: the file over n connections of rate_mib each."""
        return size / (connections * self.rate_mib * MIB) if self.throttled else None


# What runs when no scenario is named: G and H need 11 GiB of disk and are run by name.
DEFAULT_SCENARIOS = ["A", "B", "C", "D", "E", "F", "I"]


def size_text(size):
    return f"{size // MIB} MiB" if size % MIB == 0 else f"{size:,} bytes"


def scenarios(tvxget, authority=None):
    tvx = (lambda n: [tvxget_tool(tvxget, n)]) if tvxget else (lambda n: [])
    aria, aria_k1m = aria2_tool(), aria2_tool(min_split="1M")
    axel, curl = axel_tool(), curl_tool()
    # axel has no option for an authority of one's own; it is left out over TLS.
    aria_tls, curl_tls = aria2_tool(authority), curl_tool(authority)
    # curl's single throttled connection takes 50 s a round and none of the throttled
    # targets rests on it: it is left out of B, D and F. D keeps one aria2c: both re-fetch
    # alike on resume, and a round of either takes 20 to 25 s.
    throttled_http = tvx(5) + [aria, aria_k1m, axel]
    return {
        "A": Scenario("A", "HTTP, no throttling", "http", 900 * MIB,
                      tvx(1) + tvx(5) + [aria, axel, curl]),
        "B": Scenario("B", f"HTTP, {RATE_MIB} MiB/s per connection", "http", 500 * MIB,
                      throttled_http, rate_mib=RATE_MIB),
        "C": Scenario("C", "FTP, passive mode", "ftp", 500 * MIB,
                      tvx(1) + tvx(5) + [aria, curl]),
        "D": Scenario("D", "Resume: B killed with SIGKILL at about half", "http", 500 * MIB,
                      tvx(5) + [aria, axel], rate_mib=RATE_MIB, resume=True),
        "E": Scenario("E", "HTTPS, no throttling", "https", 900 * MIB,
                      tvx(1) + tvx(5) + [aria_tls, curl_tls]),
        "F": Scenario("F", f"HTTPS, {RATE_MIB} MiB/s per connection", "https", 500 * MIB,
                      tvx(5) + [aria_tls], rate_mib=RATE_MIB),
        "G": Scenario("G", "HTTPS, 5 GiB, no throttling", "https", 5 * 1024 * MIB,
                      tvx(5) + [curl_tls]),
        "H": Scenario("H", "HTTP, beyond 4 GiB, no throttling", "http", 5120 * MIB,
                      tvx(1) + tvx(5) + [curl]),
        # A small file at a low rate: the transfer's own time is known exactly, so the wall
        # time beyond it is what a tool costs besides the transfer (start, connections,
        # ramp, finish).
        "I": Scenario("I", f"HTTP, constant cost: {SLOW_RATE_MIB} MiB/s per connection",
                      "http", 30 * 1000 * 1000, throttled_http, rate_mib=SLOW_RATE_MIB),
    }


# --- Running ----------------------------------------------------------------------------------

class Run:
    def __init__(self, ok, wall, cpu, rss_kib, served=None, note="", kill_at=None,
                 first_served=None):
        self.ok = ok
        self.wall = wall
        self.cpu = cpu
        self.rss_kib = rss_kib
        self.served = served
        self.note = note
        self.kill_at = kill_at
        self.first_served = first_served


def timed(argv, env, time_file, log):
    """Runs argv under GNU time; returns (exit status, wall, user+system, peak RSS KiB)."""
    full = ["/usr/bin/time", "-f", "%e %U %S %M", "-o", time_file, *argv]
    status = subprocess.call(full, stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env)
    with open(time_file) as f:
        last = f.read().strip().splitlines()[-1].split()
    wall, user, system, rss = float(last[0]), float(last[1]), float(last[2]), int(last[3])
    return status, wall, user + system, rss


def same_bytes(a, b):
    return os.path.exists(b) and subprocess.call(["cmp", "-s", a, b]) == 0


def tail_of(path, limit=400):
    try:
        with open(path, "rb") as f:
            data = f.read()
        return data[-limit:].decode(errors="replace").strip().replace("\n", " | ")
    except OSError:
        return ""


def run_plain(tool, url, source, folder, nginx, name):
    out = os.path.join(folder, name)
    log_path = os.path.join(folder, "tool.log")
    since = nginx.log_size() if nginx else 0
    with open(log_path, "wb") as log:
        status, wall, cpu, rss = timed(tool.command(url, out), tool.environment(out),
                                       os.path.join(folder, "time.txt"), log)
    ok = status == 0 and same_bytes(source, out)
    note = "" if ok else f"exit {status}, file {'differs' if status == 0 else 'unchecked'}: " \
                         + tail_of(log_path)
    served = nginx.settle(name, since, os.path.getsize(source)) if nginx else None
    return Run(ok, wall, cpu, rss, served, note)


def run_killed(tool, url, source, folder, nginx, name, kill_at):
    """Starts the tool, kills it with SIGKILL after kill_at seconds, starts it again."""
    out = os.path.join(folder, name)
    log_path = os.path.join(folder, "tool.log")
    size = os.path.getsize(source)
    since = nginx.log_size()
    with open(log_path, "wb") as log:
        start = time.monotonic()
        proc = subprocess.Popen(tool.command(url, out), env=tool.environment(out),
                                stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        try:
            proc.wait(kill_at)
            finished_early = True
        except subprocess.TimeoutExpired:
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            finished_early = False
        first_wall = time.monotonic() - start
    first_served = nginx.settle(name, since, 0)
    with open(log_path, "ab") as log:
        status, wall, cpu, rss = timed(tool.command(url, out, resume=True),
                                       tool.environment(out), os.path.join(folder, "time.txt"),
                                       log)
    ok = status == 0 and same_bytes(source, out) and not finished_early
    if finished_early:
        note = "finished before the kill"
    elif status != 0:
        note = f"second run exit {status}: " + tail_of(log_path)
    elif not ok:
        note = "file differs"
    else:
        note = ""
    served = nginx.settle(name, since, size)
    return Run(ok, first_wall + wall, cpu, rss, served, note, kill_at, first_served)


# --- Statistics and report --------------------------------------------------------------------

def median(values):
    return statistics.median(values) if values else None


def spread(values, fmt):
    if not values:
        return "–"
    if len(values) == 1:
        return fmt(values[0])
    return f"{fmt(median(values))} ({fmt(min(values))}–{fmt(max(values))})"


def secs(v):
    return f"{v:.2f}"


def mib(v):
    return f"{v:.1f}"


class Result:
    def __init__(self, tool, command, env):
        self.tool = tool
        self.command = command
        self.env = env
        self.runs = []

    def good(self):
        return [r for r in self.runs if r.ok]

    def walls(self):
        return [r.wall for r in self.good()]

    def cpu_per_gb(self, size):
        return [r.cpu / (size / GB) for r in self.good()]

    def rss_mib(self):
        return [r.rss_kib / 1024 for r in self.good()]


def machine_facts():
    facts = {"cores": os.cpu_count(), "kernel": platform.release()}
    try:
        with open("/proc/cpuinfo") as f:
            m = re.search(r"model name\s*:\s*(.+)", f.read())
        facts["cpu"] = m.group(1).strip() if m else "unknown"
    except OSError:
        facts["cpu"] = "unknown"
    try:
        with open("/proc/meminfo") as f:
            m = re.search(r"MemTotal:\s*(\d+)", f.read())
        facts["memory"] = f"{int(m.group(1)) / MIB:.1f} GiB" if m else "unknown"
    except OSError:
        facts["memory"] = "unknown"
    return facts


def load_average():
    return "{:.2f} {:.2f} {:.2f}".format(*os.getloadavg())


def first_line(argv):
    try:
        out = subprocess.run(argv, capture_output=True, text=True, timeout=10, stdin=subprocess.DEVNULL)
        text = (out.stdout or out.stderr).strip()
        return text.splitlines()[0] if text else "?"
    except (OSError, subprocess.TimeoutExpired):
        return "not found"


def debian_version(package):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                         capture_output=True, text=True)
    return out.stdout.strip() or "not installed"


def tool_versions(tvxget):
    rows = []
    if tvxget:
        commit = subprocess.run(["git", "-C", os.path.dirname(HERE), "describe", "--always",
                                 "--dirty"], capture_output=True, text=True).stdout.strip()
        rows.append(("tvxget", f"this repository at {commit or '?'}, Release build",
                     tvxget))
    for binary, package, argv in [("aria2c", "aria2", ["aria2c", "--version"]),
                                  ("axel", "axel", ["axel", "--version"]),
                                  ("curl", "curl", ["curl", "--version"]),
                                  ("nginx", "nginx-light", ["nginx", "-v"]),
                                  ("vsftpd", "vsftpd", None),
                                  ("GNU time", "time", ["/usr/bin/time", "--version"])]:
        rows.append((binary, f"Debian {package} {debian_version(package)}",
                     first_line(argv) if argv else ""))
    return rows


def quote(argv):
    return " ".join(shlex.quote(a) for a in argv)


def scenario_table(sc, size, results):
    lines = []
    if sc.resume:
        lines.append("| tool | ok runs | killed after s | total wall s | fetched twice MiB "
                     "| first run fetched MiB | peak RSS MiB (2nd run) |")
        lines.append("|---|---|---|---|---|---|---|")
        for res in results:
            good = res.good()
            twice = [(r.served - size) / MIB for r in good]
            first = [r.first_served / MIB for r in good]
            kill = res.runs[0].kill_at if res.runs else None
            lines.append(f"| {res.tool.label} | {len(good)}/{len(res.runs)} | "
                         f"{secs(kill) if kill else '–'} | {spread(res.walls(), secs)} | "
                         f"{spread(twice, mib)} | {spread(first, mib)} | "
                         f"{spread(res.rss_mib(), mib)} |")
        return lines
    limit_head = " wall / limit | wall − limit s |" if sc.throttled else ""
    served_head = " served / size |" if sc.proto != "ftp" else ""
    lines.append(f"| tool | ok runs | wall s |{limit_head} CPU s per GB | peak RSS MiB |"
                 f"{served_head}")
    lines.append("|---|---|---|" + ("---|---|" if sc.throttled else "") + "---|---|"
                 + ("---|" if sc.proto != "ftp" else ""))
    for res in results:
        good = res.good()
        row = f"| {res.tool.label} | {len(good)}/{len(res.runs)} | {spread(res.walls(), secs)} |"
        if sc.throttled:
            limit = sc.limit_seconds(size, res.tool.connections)
            ratios = [w / limit for w in res.walls()]
            beyond = [w - limit for w in res.walls()]
            row += f" {spread(ratios, lambda v: f'{v:.2f}')} | {spread(beyond, secs)} |"
        row += f" {spread(res.cpu_per_gb(size), secs)} | {spread(res.rss_mib(), mib)} |"
        if sc.proto != "ftp":
            # Four decimals: the target for what is fetched beyond the size is 1.002.
            ratios = [r.served / size for r in good if r.served is not None]
            row += f" {spread(ratios, lambda v: f'{v:.4f}')} |"
        lines.append(row)
    return lines


# --- Main -------------------------------------------------------------------------------------

def pick_work_folder(base, need_bytes):
    usage = shutil.disk_usage(base)
    if usage.free < need_bytes:
        sys.exit(f"{base} has {usage.free / MIB:.0f} MiB free; the benchmark needs "
                 f"{need_bytes / MIB:.0f} MiB. Set BENCH_TMP to a roomier folder.")
    work = tempfile.mkdtemp(prefix="tvx-bench-", dir=base)
    os.chmod(work, 0o755)  # vsftpd's anonymous user must reach the data folder
    return work


def make_file(path, size):
    with open("/dev/urandom", "rb") as src, open(path, "wb") as dst:
        left = size
        while left:
            chunk = src.read(min(left, 4 * MIB))
            dst.write(chunk)
            left -= len(chunk)
    os.chmod(path, 0o644)
    # The file's own writeback would otherwise still run during the first rounds, and a tool
    # that flushes what it writes (tvxget does before its rename) would wait for it too.
    os.sync()


def main():
    # A plain kill must still stop the servers and remove the work folder (see finally).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scenarios", nargs="*", default=DEFAULT_SCENARIOS,
                        help="scenarios to run (A to I); all but G and H when none given "
                             "(they need 11 GiB of disk)")
    parser.add_argument("--quick", action="store_true",
                        help="2 rounds on files a tenth of the size; report to --out only "
                             "when given")
    parser.add_argument("--reps", type=rounds,
                        help="rounds of every scenario run (default 5, quick 2)")
    parser.add_argument("--tvxget", help="tvxget binary (omit to compare the others only)")
    parser.add_argument("--tools", help="comma-separated label prefixes to keep, e.g. tvx,curl")
    parser.add_argument("--out", help="report file (default bench/RESULTS.md; quick runs "
                                      "print only)")
    args = parser.parse_args()

    keys = [k.upper() for k in args.scenarios]
    all_scenarios = scenarios(args.tvxget)
    for k in keys:
        if k not in all_scenarios:
            sys.exit(f"unknown scenario {k}; choose from {' '.join(all_scenarios)}")
    reps = args.reps or (2 if args.quick else 5)
    scale = 10 if args.quick else 1
    out_path = args.out or (None if args.quick else os.path.join(HERE, "RESULTS.md"))

    largest = max(all_scenarios[k].size for k in keys) // scale
    base = os.environ.get("BENCH_TMP") or "/var/tmp"
    work = pick_work_folder(base, 2 * largest + 256 * MIB)
    data = os.path.join(work, "data")
    os.makedirs(data)
    os.chmod(data, 0o755)

    started = datetime.datetime.now(datetime.timezone.utc)
    clock = time.monotonic()
    load_start = load_average()
    report = []
    nginx = vsftpd = None
    throttles = {}  # (MiB/s, TLS) -> Throttle
    b_medians = {}
    try:
        authority, certificate, key = make_certificates(work)
        all_scenarios = scenarios(args.tvxget, authority)
        nginx = Nginx(work, data, certificate, key)
        if args.tvxget:
            warm_up_tvxget(args.tvxget, work, nginx, data)
            trust_in_tvxget(authority)
        if any(all_scenarios[k].proto == "ftp" for k in keys):
            vsftpd = Vsftpd(work, data)
        sections = []
        for k in keys:
            sc = all_scenarios[k]
            tools = [t for t in sc.tools
                     if not args.tools or any(t.label.startswith(p) for p in
                                              args.tools.split(","))]
            # Every figure of the scenario (limit, CPU per GB, served / size) is taken from
            # this size, the one of the file actually served.
            size = sc.size // scale
            name = f"file{k}.bin"
            source = os.path.join(data, name)
            print(f"== {k}: {sc.title}, {size_text(size)}, {reps} rounds", flush=True)
            scenario_clock = time.monotonic()
            make_file(source, size)
            tls = sc.proto == "https"
            if sc.proto == "ftp":
                url = vsftpd.url(name)
            elif sc.throttled:
                if (sc.rate_mib, tls) not in throttles:
                    throttles[sc.rate_mib, tls] = Throttle(nginx, sc.rate_mib, tls)
                url = nginx.url(name, tls, throttles[sc.rate_mib, tls].port)
            else:
                url = nginx.url(name, tls)
            load_before = load_average()
            first_out = os.path.join(work, "dl", name)
            results = [Result(t, t.command(url, first_out), t.extra_env(first_out))
                       for t in tools]
            for rnd in range(reps):
                for res in results:
                    folder = os.path.join(work, "dl")
                    shutil.rmtree(folder, ignore_errors=True)
                    os.makedirs(folder)
                    if sc.resume:
                        kill_at = b_medians.get(res.tool.label)
                        if kill_at is None:
                            kill_at = sc.limit_seconds(size, res.tool.connections)
                        kill_at /= 2
                        run = run_killed(res.tool, url, source, folder, nginx, name, kill_at)
                    else:
                        run = run_plain(res.tool, url, source, folder,
                                        nginx if sc.proto != "ftp" else None, name)
                    res.runs.append(run)
                    shutil.rmtree(folder, ignore_errors=True)
                    status = "ok" if run.ok else "FAILED " + run.note
                    extra = f", served {run.served / MIB:.1f} MiB" if run.served else ""
                    print(f"  round {rnd + 1} {res.tool.label:20} {run.wall:7.2f} s, "
                          f"cpu {run.cpu:6.2f} s, rss {run.rss_kib / 1024:6.1f} MiB"
                          f"{extra}: {status}", flush=True)
            os.remove(source)
            if k in ("A", "E"):
                all_scenarios["H" if k == "A" else "G"].reference_rss = {
                    r.tool.label: max(r.rss_mib()) for r in results if r.rss_mib()}
            if k == "B":
                b_medians = {r.tool.label: median(r.walls()) for r in results if r.walls()}
                all_scenarios["D"].reference_excess = {
                    r.tool.label: median([(x.served - size) / MIB for x in r.good()])
                    for r in results if r.good()}
            sections.append((sc, size, results, load_before, load_average(),
                             time.monotonic() - scenario_clock))
        report = render(sections, args, reps, scale, started, load_start,
                        time.monotonic() - clock)
    finally:
        for server in (*throttles.values(), nginx, vsftpd):
            if server:
                server.stop()
        shutil.rmtree(work, ignore_errors=True)

    text = "\n".join(report) + "\n"
    if out_path:
        with open(out_path, "w") as f:
            f.write(text)
        print(f"wrote {out_path}")
    else:
        print(text)


def rounds(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError("at least one round")
    return value


def render(sections, args, reps, scale, started, load_start, took):
    facts = machine_facts()
    lines = ["# Benchmark results", ""]
    lines.append(f"Date: {started.strftime('%Y-%m-%d %H:%M UTC')}. Machine: {facts['cores']} "
                 f"cores ({facts['cpu']}), {facts['memory']}, Linux {facts['kernel']}. "
                 f"Load average (1, 5, 15 min) at the start: {load_start}; at the end: "
                 f"{load_average()}. The run took {took / 60:.1f} min.")
    lines.append("")
    if scale != 1:
        lines.append(f"Quick run: files a {scale}th of the full size.")
        lines.append("")
    lines.append(f"{reps} rounds per scenario; in each round every tool runs once, in the "
                 "order of the table. Cells give the median and, in brackets, the lowest and "
                 "highest value. Every counted run ended with status 0 and a file equal byte "
                 "for byte to the served one (cmp); failed runs are listed below their table. "
                 "CPU is user + system time of the tool, per 10^9 bytes; peak RSS is GNU "
                 "time's maximum resident set size. \"served / size\" is what nginx's log "
                 "says it sent for the file, divided by the file's size.")
    lines.append("")
    for sc, size, results, load_before, load_after, took in sections:
        lines.append(f"## {sc.key}. {sc.title}, {size_text(size)}")
        lines.append("")
        lines.append(f"Load average before: {load_before}; after: {load_after}. The scenario "
                     f"took {took:.0f} s.")
        if sc.throttled and not sc.resume:
            counts = sorted({res.tool.connections for res in results} or {5}, reverse=True)
            limits = ", ".join(f"{sc.limit_seconds(size, n):.2f} s for {n} connection"
                               f"{'s' if n > 1 else ''}" for n in counts)
            lines.append(f"Physical limit: size / (connections × {sc.rate_mib} MiB/s) = "
                         f"{limits}.")
        if sc.resume:
            lines.append("Each tool is killed with SIGKILL at half its median wall time of "
                         "scenario B (half the physical limit when B did not run) and then "
                         "started again with the same output. \"total wall\" adds both runs; "
                         "\"fetched twice\" is what nginx sent for the file in both runs "
                         "minus its size.")
        lines.append("")
        lines.extend(scenario_table(sc, size, results))
        lines.append("")
        failures = [(res.tool.label, i + 1, r.note) for res in results
                    for i, r in enumerate(res.runs) if not r.ok]
        for label, rnd, note in failures:
            lines.append(f"- failed: {label}, round {rnd}: {note}")
        if failures:
            lines.append("")
        checks = targets(sc, size, results)
        if checks:
            lines.append("Targets:")
            lines.append("")
            lines.extend(f"- {c}" for c in checks)
        lines.append("")
        lines.append("Command lines (the first round's; paths and port change per run):")
        lines.append("")
        lines.append("```")
        lines.extend(" ".join(f"{k}={shlex.quote(v)}" for k, v in r.env.items())
                     + (" " if r.env else "") + quote(r.command) for r in results)
        lines.append("```")
        lines.append("")
    lines.append("## Tools")
    lines.append("")
    lines.append("| tool | package | version |")
    lines.append("|---|---|---|")
    for name, package, version in tool_versions(args.tvxget):
        lines.append(f"| {name} | {package} | {version} |")
    lines.append("")
    tuning = os.path.join(HERE, "TUNING.md")
    if os.path.exists(tuning):
        with open(tuning) as f:
            lines.append(f.read().rstrip())
    return lines


if __name__ == "__main__":
    main()
