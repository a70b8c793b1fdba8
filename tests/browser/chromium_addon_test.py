#!/usr/bin/python3
"""The add-on in a real headless Chromium with its native host, against a real nginx.

Chromium runs in a fresh home where the registration helper finds it installed but never
started and makes its NativeMessagingHosts/ before the profile exists; it is driven over the
DevTools protocol on a pipe (no debugging port), and reaches nothing but 127.0.0.1: every
other address goes to a closed loopback proxy port. A small script named by ExeFile stands in
for tvx and reports its arguments through a FIFO; two tests name the real tvx (offscreen)
instead: one follows a link to the file it saves, one sees it renew a moved host's manifest.
Two more fetch a file nginx gives only with the cookie its page set: through a second
Chromium whose add-on holds the optional cookie access (a test-only copy of the add-on whose
manifest lists those permissions as required, since a headless browser cannot answer the
permission prompt), and through the first, which does not.

usage: chromium_addon_test.py BUILD_DIR HANDOFF_PEER

HANDOFF_PEER plays the running program's end of the hand-off socket.
"""

import base64
import hashlib
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else ".")
HANDOFF_PEER = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "tests/handoff_peer")
ADDON = os.path.join(BUILD, "browser", "chromium")
XPI = os.path.join(BUILD, "browser", "tarvex.xpi")
EXTENSION_ID = "hogdpfohkpdikacdmbfpnbmhlmkihehh"
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PATIENCE = 30  # seconds any single wait may take before the test fails
PRODUCT_KEY = "Software\\Orvel\\Tarvex"
HISTORY_KEY = "software\\toolband\\sample\\all\\History"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def escaped(text):
    return "".join("%%%02x" % ord(c) if ord(c) < 0x20 or c in "%=[;" else c for c in text)


class Settings:
    """The program's settings store, as the host reads it."""

    def __init__(self, config_home):
        self.folder = os.path.join(config_home, "Orvel")
        os.makedirs(self.folder, mode=0o700, exist_ok=True)
        self.path = os.path.join(self.folder, "HKCU.ini")

    def write(self, **values):
        lines = ["[%s]" % PRODUCT_KEY]
        lines += ["%s=sz:%s" % (name, escaped(value)) for name, value in values.items()]
        with open(self.path, "w") as f:
            f.write("\n".join(lines) + "\n")

    def update(self, **values):
        """Sets the values in the product's section, keeping what else the file holds."""
        with open(self.path) as f:
            lines = f.read().splitlines()
        inside, done = False, set()
        for i, line in enumerate(lines):
            if line.startswith("["):
                inside = line[1:-1].lower() == PRODUCT_KEY.lower()
            elif inside and line.split("=", 1)[0] in values:
                name = line.split("=", 1)[0]
                lines[i] = "%s=sz:%s" % (name, escaped(values[name]))
                done.add(name)
        missing = ["%s=sz:%s" % (n, escaped(v)) for n, v in values.items() if n not in done]
        if missing:
            raise RuntimeError("not in the settings: " + ", ".join(missing))
        with open(self.path, "w") as f:
            f.write("\n".join(lines) + "\n")

    def section(self, key):
        values, inside = [], False
        with open(self.path) as f:
            for line in f.read().splitlines():
                if line.startswith("["):
                    inside = line[1:-1].lower() == key.lower()
                elif inside and "=" in line:
                    name, value = line.split("=", 1)
                    values.append((name, value))
        return values


class StandIn:
    """A program that records each start's arguments into a FIFO the test reads."""

    def __init__(self, folder):
        self.fifo = os.path.join(folder, "starts.fifo")
        os.mkfifo(self.fifo)
        self.reader = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.keeper = os.open(self.fifo, os.O_WRONLY)  # no EOF between starts
        self.program = os.path.join(folder, "tvx-stand-in")
        with open(self.program, "w") as f:
            f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%%s\\001' \"$a\"; done > %s.line\n"
                    "printf '\\n' >> %s.line\ncat %s.line > %s\n"
                    % (self.fifo, self.fifo, self.fifo, self.fifo))
        os.chmod(self.program, 0o755)
        self.buffer = b""

    def next_start(self, patience=PATIENCE):
        deadline = time.monotonic() + patience
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.reader], [], [], left)[0]:
                return None
            self.buffer += os.read(self.reader, 65536)
        line, self.buffer = self.buffer.split(b"\n", 1)
        return [a.decode() for a in line.split(b"\x01")[:-1]]

    def drain(self):
        """Forgets starts that a failed earlier test left behind."""
        while select.select([self.reader], [], [], 0)[0]:
            self.buffer = b""
            if not os.read(self.reader, 65536):
                break
        self.buffer = b""

    def nothing_started(self):
        # Every request the tests make has been answered by the time this is asked, and the
        # host starts the program before it answers, so a start would be in the FIFO now.
        readable = select.select([self.reader], [], [], 0)[0]
        return not self.buffer and not readable


class Receiver:
    """The running program's end of the hand-off: it reports each message it takes."""

    def __init__(self, environment, hang=False):
        self.process = subprocess.Popen([HANDOFF_PEER, "receiver-hang" if hang else "receiver"],
                                        env=environment, stdout=subprocess.PIPE,
                                        start_new_session=True)
        self.pending = b""
        if self.next_line() != "listening":
            raise RuntimeError("the hand-off receiver did not start")

    def next_line(self):
        deadline = time.monotonic() + PATIENCE
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                return None
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()

    def stop(self):
        if self.process.stdout.closed:
            return  # stopped already
        os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()
        self.process.stdout.close()


def wait_until(condition, patience=PATIENCE):
    """Looks until the condition holds or the patience is spent; for what no event reports."""
    deadline = time.monotonic() + patience
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


class Program:
    """The real tvx, started by the test as the running instance."""

    def __init__(self, environment, runtime):
        self.runtime = runtime
        self.process = subprocess.Popen([os.path.join(BUILD, "tvx")], env=environment,
                                        start_new_session=True)

    def listening(self):
        # The kernel's table, not the folder: only a live instance is in it.
        with open("/proc/net/unix") as table:
            return any(" %s/" % self.runtime in line for line in table)

    def end(self):
        """Ends it as the session would; True when it ended cleanly."""
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(PATIENCE) == 0
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return False


def addon_with_cookie_access(folder):
    """TEST ONLY: a copy of the built add-on whose manifest asks at install for what the
    shipped one asks for only when the user turns cookie sending on. Same key, same ID."""
    copy = os.path.join(folder, "addon-cookie-access-test-only")
    shutil.copytree(ADDON, copy)
    path = os.path.join(copy, "manifest.json")
    with open(path) as f:
        manifest = json.load(f)
    manifest["name"] += " (test build: cookie access granted at install)"
    manifest["permissions"] += manifest.pop("optional_permissions")
    manifest["host_permissions"] = manifest.pop("optional_host_permissions")
    with open(path, "w") as f:
        json.dump(manifest, f)
    return copy


class Browser:
    """Headless Chromium on the DevTools pipe."""

    def __init__(self, profile, environment, addon=ADDON):
        self.log = open(os.path.join(profile, "..", "chromium.log"), "w")
        to_browser = os.pipe()
        from_browser = os.pipe()

        def wire_pipes():
            os.dup2(to_browser[0], 3)
            os.dup2(from_browser[1], 4)

        self.process = subprocess.Popen(
            ["chromium", "--headless=new", "--no-sandbox", "--remote-debugging-pipe",
             "--user-data-dir=" + profile, "--load-extension=" + addon,
             "--disable-extensions-except=" + addon,
             "--proxy-server=127.0.0.1:%d" % CLOSED_PORT, "--no-first-run",
             "--no-default-browser-check", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--disable-default-apps",
             "--disable-breakpad", "--disable-domain-reliability",
             "--disable-client-side-phishing-detection", "--safebrowsing-disable-auto-update",
             "--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication",
             "about:blank"],
            env=environment, pass_fds=(3, 4), preexec_fn=wire_pipes,
            stdout=subprocess.DEVNULL, stderr=self.log, start_new_session=True)
        os.close(to_browser[0])
        os.close(from_browser[1])
        self.out = to_browser[1]
        self.inp = from_browser[0]
        self.next_id = 0
        self.pending = b""
        self.events = []

    def close(self):
        try:
            self.call("Browser.close")
        except Exception:
            pass
        try:
            self.process.wait(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        self.log.close()

    def _read_message(self, deadline):
        while b"\0" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.inp], [], [], left)[0]:
                raise TimeoutError("Chromium did not answer in time")
            chunk = os.read(self.inp, 1 << 20)
            if not chunk:
                raise ConnectionError("Chromium closed the DevTools pipe")
            self.pending += chunk
        message, self.pending = self.pending.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.out, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + PATIENCE
        while True:
            reply = self._read_message(deadline)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply["result"]
            self.events.append(reply)

    def wait_event(self, method, matches=lambda params: True, session=None):
        deadline = time.monotonic() + PATIENCE
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method and matches(event.get("params", {})) and (
                        session is None or event.get("sessionId") == session):
                    return self.events.pop(i)["params"]
            self.events.append(self._read_message(deadline))

    def forget(self, method):
        """Drops buffered events of a kind, so that a wait sees only later ones."""
        self.events = [e for e in self.events if e.get("method") != method]

    def evaluate(self, session, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True}, session)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def attach(self, target_id):
        return self.call("Target.attachToTarget", {"targetId": target_id, "flatten": True})[
            "sessionId"]


def start_nginx(folder, root):
    port = free_port()
    config = os.path.join(folder, "nginx.conf")
    with open(config, "w") as f:
        f.write("daemon off;\nmaster_process off;\nworker_processes 1;\npid %s/nginx.pid;\n"
                "error_log %s/error.log info;\n%s"
                "events { worker_connections 64; }\nhttp {\n access_log %s/access.log;\n"
                " client_body_temp_path %s/b; proxy_temp_path %s/p; fastcgi_temp_path %s/f;\n"
                " uwsgi_temp_path %s/u; scgi_temp_path %s/s;\n default_type application/octet-stream;\n"
                " types { text/html html; }\n"
                " server { listen 127.0.0.1:%d; root %s;\n"
                "  location /private/ { if ($cookie_session != \"ok\") { return 403; } } }\n}\n"
                % ((folder, folder, "user root;\n" if os.geteuid() == 0 else "") + (folder,) * 6
                   + (port, root)))
    process = subprocess.Popen(["nginx", "-p", folder, "-c", config, "-e",
                                os.path.join(folder, "error.log")], start_new_session=True)
    deadline = time.monotonic() + PATIENCE
    while True:  # nginx says nothing when it is ready; its port is the sign
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return process, port
        except OSError:
            if process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("nginx did not start; see " + folder + "/error.log")
            select.select([], [], [], 0.02)


CLOSED_PORT = free_port()


class ChromiumAddonTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if shutil.which("chromium") is None or shutil.which("nginx") is None:
            raise RuntimeError("this test needs Debian's chromium and nginx (scripts/deps.sh)")
        cls.folder = tempfile.mkdtemp(prefix="tvx-addon-", dir=os.path.join(BUILD, "testtmp")
                                      if os.path.isdir(os.path.join(BUILD, "testtmp")) else None)
        home = os.path.join(cls.folder, "home")
        config = os.path.join(home, ".config")
        profile = os.path.join(config, "chromium")
        cls.downloads = os.path.join(cls.folder, "downloads")
        root = os.path.join(cls.folder, "www")
        for d in (cls.downloads, root + "/files", root + "/tvx/search", root + "/home", home,
                  root + "/private"):
            os.makedirs(d)
        cls.payload = os.urandom(300000)
        for name in ("a.zip", "b.dat", "c.gz"):
            with open(os.path.join(root, "files", name), "wb") as f:
                f.write(cls.payload)
        links = "".join('<a id="%s" href="%s">%s</a>\n' % (i, href, i) for i, href in (
            ("zip", "/files/a.zip"), ("query", "/files/a.zip?x=1"), ("dat", "/files/b.dat"),
            ("gz", "/files/c.gz")))
        with open(os.path.join(root, "page.html"), "w") as f:
            f.write("<!DOCTYPE html><title>links</title>\n" + links)
        # A page behind a login: it sets the session cookie without which nginx refuses the file.
        for name in ("secret.zip", "other.zip"):
            with open(os.path.join(root, "private", name), "wb") as f:
                f.write(cls.payload)
        with open(os.path.join(root, "login.html"), "w") as f:
            f.write('<!DOCTYPE html><title>login</title>\n<script>document.cookie = '
                    '"session=ok; path=/; SameSite=Lax";</script>\n'
                    '<a id="secret" href="/private/secret.zip">secret</a>\n'
                    '<a id="other" href="/private/other.zip">other</a>\n')
        # A fresh home: Chromium is installed but has never run for this user, so none of
        # its folders exists yet when the host is registered.
        registered = subprocess.run([os.path.join(BUILD, "tvx-browser-register"), "register"],
                                    env=dict(os.environ, HOME=home, XDG_CONFIG_HOME=config),
                                    capture_output=True, text=True)
        if registered.returncode != 0 or "Chromium" not in registered.stdout.splitlines()[-1]:
            raise RuntimeError("registration failed: " + registered.stdout + registered.stderr)
        cls.manifest = os.path.join(profile, "NativeMessagingHosts", "org.tarvex.browser_host.json")
        cls.write_preferences(profile)
        cls.nginx, port = start_nginx(cls.folder, root)
        cls.server = "http://127.0.0.1:%d" % port
        cls.page = cls.server + "/page.html"
        cls.settings = Settings(config)
        cls.standin = StandIn(cls.folder)
        runtime = os.path.join(cls.folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        # The hand-off socket lives here: no program of the real session can answer.
        cls.runtime = runtime
        # The real tvx, where a test starts it: its own folder, no screen, and fontconfig's
        # blocks that live as long as the process are no leak of the program's.
        tvx_home = os.path.join(cls.folder, "tvx-home")
        shutil.copytree(os.path.join(SOURCE, "data", "Languages"),
                        os.path.join(tvx_home, "Languages"))
        with open(os.path.join(cls.folder, "lsan.supp"), "w") as f:
            f.write("leak:libfontconfig.so\n")
        environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config,
                           XDG_RUNTIME_DIR=runtime, TARVEX_HOME=tvx_home,
                           QT_QPA_PLATFORM="offscreen",
                           LSAN_OPTIONS="suppressions=" + os.path.join(cls.folder, "lsan.supp"))
        cls.environment = environment
        cls.profile = profile
        cls.browser, cls.worker, cls.tab = cls.start_browser(profile, ADDON)
        cls.granted = None  # the browser whose add-on may read cookies, once a test needs it

    @classmethod
    def write_preferences(cls, profile):
        os.makedirs(os.path.join(profile, "Default"))
        with open(os.path.join(profile, "Default", "Preferences"), "w") as f:
            json.dump({"download": {"default_directory": cls.downloads,
                                    "prompt_for_download": False, "directory_upgrade": True},
                       "savefile": {"default_directory": cls.downloads}}, f)

    @classmethod
    def start_browser(cls, profile, addon):
        """A browser with the add-on loaded: it, the add-on's worker's session and a tab's."""
        b = Browser(profile, cls.environment, addon)
        b.call("Target.setDiscoverTargets", {"discover": True})
        worker = b.wait_event("Target.targetCreated", lambda p: p["targetInfo"]["type"] ==
                              "service_worker" and EXTENSION_ID in p["targetInfo"]["url"])
        worker_session = b.attach(worker["targetInfo"]["targetId"])
        tab = b.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        tab_session = b.attach(tab)
        b.call("Page.enable", session=tab_session)
        return b, worker_session, tab_session

    @classmethod
    def granted_browser(cls):
        """A second Chromium, own profile with the same host registered, whose add-on holds
        the optional cookie access."""
        if cls.granted is None:
            profile = os.path.join(cls.folder, "granted-profile")
            shutil.copytree(os.path.dirname(cls.manifest),
                            os.path.join(profile, "NativeMessagingHosts"))
            cls.write_preferences(profile)
            cls.granted = cls.start_browser(profile, addon_with_cookie_access(cls.folder))
        return cls.granted

    @classmethod
    def tearDownClass(cls):
        if cls.granted is not None:
            cls.granted[0].close()
        cls.browser.close()
        os.killpg(cls.nginx.pid, signal.SIGKILL)
        cls.nginx.wait()
        if not os.environ.get("TVX_KEEP_TEST_FILES"):
            shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.settings.write(ExeFile=self.standin.program, IEInt="1",
                            DownloadExtensions="EXE ZIP GZ", SearchServer=self.server,
                            HomePage=self.server + "/home/")
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))
        self.standin.drain()

    # --- helpers ---------------------------------------------------------------------------

    def worker_eval(self, expression):
        return self.browser.evaluate(self.worker, expression)

    def open_page(self, page=None, on=None):
        """Loads the page of links (or page) in the tab, waiting for this very navigation: an
        event left over from an earlier one must not pass for it. on: (browser, worker, tab),
        the first browser's by default."""
        browser, _, tab = on or (self.browser, self.worker, self.tab)
        result = browser.call("Page.navigate", {"url": page or self.page}, tab)
        self.assertNotIn("errorText", result)
        browser.wait_event("Page.frameNavigated",
                           lambda p: p["frame"].get("loaderId") == result["loaderId"],
                           session=tab)
        browser.evaluate(tab, """new Promise((loaded) =>
            document.readyState === "complete" ? loaded(true)
                : addEventListener("load", () => loaded(true)))""")
        browser.forget("Page.frameNavigated")

    def click_link(self, link_id, until_complete=False, page=None, on=None):
        """Opens the page, clicks a link and returns what became of the browser's download:
        the finished file's path, or None when it was cancelled and erased (unless
        until_complete, which waits for a finished file only)."""
        browser, worker, tab = on or (self.browser, self.worker, self.tab)
        self.open_page(page, on)
        browser.evaluate(worker, """globalThis.outcome = new Promise((resolve) => {
            const seen = new Set();
            chrome.downloads.onCreated.addListener((item) => seen.add(item.id));
            chrome.downloads.onErased.addListener((id) => {
              if (seen.has(id) && !%s) resolve(null);
            });
            chrome.downloads.onChanged.addListener(async (delta) => {
              if (!delta.state || delta.state.current !== "complete") return;
              const [item] = await chrome.downloads.search({id: delta.id});
              resolve(item.filename);
            });
          }); true""" % ("true" if until_complete else "false"))
        browser.evaluate(tab, "document.getElementById(%s).click()" % json.dumps(link_id))
        return browser.evaluate(worker, """Promise.race([globalThis.outcome, new Promise((_, reject) =>
            setTimeout(() => reject(new Error("no download outcome")), %d))])""" % (PATIENCE * 1000))

    def assert_downloaded_by_browser(self, path):
        self.assertIsNotNone(path, "the browser's download was taken over")
        self.assertTrue(path.startswith(self.downloads), path)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), self.payload)

    def open_panel(self):
        target = self.browser.call("Target.createTarget", {"url": "about:blank",
                                                           "background": True})
        session = self.browser.attach(target["targetId"])
        self.browser.call("Page.enable", session=session)
        self.browser.call("Page.navigate", {
            "url": "chrome-extension://%s/panel.html" % EXTENSION_ID}, session)
        self.browser.wait_event("Page.loadEventFired", session=session)
        self.browser.evaluate(session, "bandReady")
        self.addCleanup(self.browser.call, "Target.closeTarget",
                        {"targetId": target["targetId"]})
        return session

    def tab_navigated_to(self):
        """The address the page tab goes to next; open_page() first settles the tab, so that
        the next navigation is the one the test caused."""
        return self.browser.wait_event("Page.frameNavigated", lambda p: "parentId" not in p[
            "frame"], session=self.tab)["frame"]["url"]

    # --- the link entry and download capture ---------------------------------------------

    def test_link_entry_hands_link_and_page_to_program(self):
        link = self.server + "/files/a.zip"
        reply = self.worker_eval("tarvex.onLinkMenu(%s, null)" % json.dumps(
            {"linkUrl": link, "pageUrl": self.page}))
        self.assertTrue(reply["ok"], reply)
        self.assertEqual(self.standin.next_start(), [link, self.page])

    def start_fetching_program(self, saved, **settings):
        """The real tvx as the running instance, fetching what it is handed into saved
        without asking; settings are changed before it starts."""
        tvx = os.path.join(BUILD, "tvx")
        os.makedirs(saved, exist_ok=True)
        self.settings.write(ExeFile=tvx, IEInt="1", DownloadExtensions="EXE ZIP GZ")
        # A first run writes the defaults; then the program fetches without asking.
        program = Program(self.environment, self.runtime)
        self.assertTrue(wait_until(program.listening))
        self.assertTrue(program.end())
        # No check for a new version: it would reach for the product's site.
        self.settings.update(IShowAddDialog="0", ShowDownloadCompleteDialog="0", UseAutoFU="0",
                             LaunchOnStartup="0", DefaultSaveFolder=saved + "/", **settings)
        program = Program(self.environment, self.runtime)
        self.addCleanup(program.end)
        self.assertTrue(wait_until(program.listening))
        return program

    def access_log_mark(self):
        return os.path.getsize(os.path.join(self.folder, "access.log"))

    def requests_since(self, mark, path):
        """(status, User-Agent) of each request for path logged after mark."""
        with open(os.path.join(self.folder, "access.log")) as f:
            f.seek(mark)
            lines = f.read().splitlines()
        found = []
        for line in lines:
            quoted = line.split('"')
            if len(quoted) >= 6 and quoted[1].split(" ")[1:2] == [path]:
                found.append((quoted[2].split()[0], quoted[5]))
        return found

    def test_link_entry_reaches_the_running_program_whole(self):
        saved = os.path.join(self.folder, "saved")
        program = self.start_fetching_program(saved)

        reply = self.worker_eval("tarvex.onLinkMenu(%s, null)" % json.dumps(
            {"linkUrl": self.server + "/files/b.dat", "pageUrl": self.page}))
        self.assertTrue(reply["ok"], reply)
        path = os.path.join(saved, "b.dat")

        def arrived():
            if not os.path.exists(path):
                return False
            with open(path, "rb") as f:
                return f.read() == self.payload
        self.assertTrue(wait_until(arrived), "the file did not arrive whole")
        self.assertEqual(program.process.poll(), None)

    def test_program_start_points_a_moved_host_back(self):
        """tvx started with browser integration on renews a manifest that names a host of an
        older place; with it off it leaves the manifest alone."""
        with open(self.manifest) as f:
            registered = f.read()

        def restore():
            with open(self.manifest, "w") as f:
                f.write(registered)
        self.addCleanup(restore)
        moved = json.loads(registered)
        moved["path"] = "/old/place/tvx-browser-host"

        def start_and_end(**settings):
            with open(self.manifest, "w") as f:
                json.dump(moved, f)
            self.settings.update(**settings)
            program = Program(self.environment, self.runtime)
            self.assertTrue(wait_until(program.listening))
            self.assertTrue(program.end())
            with open(self.manifest) as f:
                return json.load(f)["path"]

        self.settings.write(ExeFile=os.path.join(BUILD, "tvx"), IEInt="0")
        # A first run writes the defaults; the next ones reach for nothing outside.
        program = Program(self.environment, self.runtime)
        self.assertTrue(wait_until(program.listening))
        self.assertTrue(program.end())
        self.assertEqual(start_and_end(IEInt="0", UseAutoFU="0", LaunchOnStartup="0"),
                         moved["path"])
        self.assertEqual(start_and_end(IEInt="1"), os.path.join(BUILD, "tvx-browser-host"))
        # The browser reaches the host again.
        self.settings.write(ExeFile=self.standin.program, IEInt="1")
        link = self.server + "/files/a.zip"
        reply = self.worker_eval("tarvex.onLinkMenu(%s, null)" % json.dumps(
            {"linkUrl": link, "pageUrl": self.page}))
        self.assertTrue(reply["ok"], reply)
        self.assertEqual(self.standin.next_start(), [link, self.page])

    def test_link_entry_refuses_other_schemes_and_options(self):
        for link in ("javascript:alert(1)", "data:text/plain,x", "file:///etc/passwd",
                     "-autorun", "--something"):
            with self.subTest(link=link):
                reply = self.worker_eval("tarvex.onLinkMenu(%s, null)" % json.dumps(
                    {"linkUrl": link, "pageUrl": self.page}))
                self.assertFalse(reply["ok"])
        self.assertTrue(self.standin.nothing_started())

    def test_capture_table(self):
        cases = [  # IEInt, link, extensions, taken over
            ("1", "zip", "EXE ZIP GZ", True),
            ("1", "gz", "EXE ZIP GZ", True),
            ("0", "zip", "EXE ZIP GZ", False),
            ("", "zip", "EXE ZIP GZ", False),
            ("1", "query", "EXE ZIP GZ", False),
            ("1", "dat", "EXE ZIP GZ", False),
            ("1", "zip", "EXE", False),
        ]
        for ieint, link, extensions, taken in cases:
            with self.subTest(ieint=ieint, link=link, extensions=extensions):
                self.settings.write(ExeFile=self.standin.program, IEInt=ieint,
                                    DownloadExtensions=extensions)
                outcome = self.click_link(link)
                if taken:
                    self.assertIsNone(outcome)
                    href = self.browser.evaluate(self.tab, "document.getElementById(%s).href"
                                                 % json.dumps(link))
                    self.assertEqual(self.standin.next_start(), [href, self.page])
                    left = self.worker_eval("chrome.downloads.search({url: %s})"
                                            % json.dumps(href))
                    self.assertEqual(left, [])
                else:
                    self.assert_downloaded_by_browser(outcome)
                    self.assertTrue(self.standin.nothing_started())
                for name in os.listdir(self.downloads):
                    os.remove(os.path.join(self.downloads, name))

    def test_failed_hand_off_lets_browser_download_once(self):
        self.settings.write(ExeFile=os.path.join(self.folder, "no-such-program"), IEInt="1",
                            DownloadExtensions="ZIP")
        self.worker_eval("""globalThis.firstErased = new Promise((resolve) =>
            chrome.downloads.onErased.addListener(function once(id) {
              chrome.downloads.onErased.removeListener(once); resolve(id); })); true""")
        self.assert_downloaded_by_browser(self.click_link("zip", until_complete=True))
        self.assertIsNotNone(self.worker_eval("globalThis.firstErased"))
        # The pass was used up: the next click is taken over again (and fails again).
        self.settings.write(ExeFile=self.standin.program, IEInt="1", DownloadExtensions="ZIP")
        self.assertIsNone(self.click_link("zip"))
        self.assertEqual(self.standin.next_start()[0], self.server + "/files/a.zip")

    def test_running_program_takes_captured_download(self):
        receiver = Receiver(self.environment)
        self.addCleanup(receiver.stop)
        self.assertIsNone(self.click_link("zip"))
        self.assertEqual(receiver.next_line(), "took TVXAddUrlMessage %s/files/a.zip %s"
                         % (self.server, self.page))
        self.assertTrue(self.standin.nothing_started())

    def test_hung_program_leaves_download_to_browser(self):
        receiver = Receiver(self.environment, hang=True)
        self.addCleanup(receiver.stop)
        self.assert_downloaded_by_browser(self.click_link("zip", until_complete=True))
        self.assertTrue(self.standin.nothing_started())

    # --- the browser's cookies and identity --------------------------------------------

    def test_captured_download_behind_a_login_arrives_with_the_browsers_cookies(self):
        saved = os.path.join(self.folder, "saved-with-cookies")
        program = self.start_fetching_program(saved)
        granted = self.granted_browser()
        agent = granted[0].evaluate(granted[1], "navigator.userAgent")
        mark = self.access_log_mark()
        self.assertIsNone(self.click_link("secret", page=self.server + "/login.html", on=granted))
        path = os.path.join(saved, "secret.zip")

        def arrived():
            if not os.path.exists(path):
                return False
            with open(path, "rb") as f:
                return f.read() == self.payload
        self.assertTrue(wait_until(arrived), "the file did not arrive whole")
        # The browser's own request, then the program's, each with the cookie and the
        # browser's User-Agent; none refused.
        requests = self.requests_since(mark, "/private/secret.zip")
        self.assertGreaterEqual(len(requests), 2, requests)
        self.assertTrue({status for status, _ in requests} <= {"200", "206"}, requests)
        self.assertEqual({ua for _, ua in requests}, {agent}, requests)
        self.assertEqual(program.process.poll(), None)
        # Neither the settings nor the list file hold the cookie.
        forms = ("session=ok", "session\tok", "session%3dok", "session%09ok")
        stored = [self.settings.path] + [
            os.path.join(root, name) for root, _, names in
            os.walk(os.path.join(self.folder, "tvx-home", "lists")) for name in names]
        for path in stored:
            with open(path, errors="replace") as f:
                text = f.read().lower()
            for form in forms:
                self.assertNotIn(form, text, path)

    def test_without_cookie_access_the_program_is_refused_as_before(self):
        receiver = Receiver(self.environment)
        self.addCleanup(receiver.stop)
        self.assertFalse(self.worker_eval("cookieAccessGranted()"))
        # The panel's box shows it off until the user turns it on.
        self.assertEqual(self.browser.evaluate(self.open_panel(), "sendcookies.checked"), False)
        self.assertIsNone(self.click_link("other", page=self.server + "/login.html"))
        # No context line before the message: the address and page went alone.
        self.assertEqual(receiver.next_line(), "took TVXAddUrlMessage %s/private/other.zip "
                         "%s/login.html" % (self.server, self.server))
        receiver.stop()
        # The real program, handed the same address the same way, is refused.
        saved = os.path.join(self.folder, "saved-without-cookies")
        self.start_fetching_program(saved)
        mark = self.access_log_mark()
        self.assertIsNone(self.click_link("other", page=self.server + "/login.html"))
        agent = self.worker_eval("navigator.userAgent")

        def refused():
            return [ua for status, ua in self.requests_since(mark, "/private/other.zip")
                    if status == "403"]
        self.assertTrue(wait_until(refused), "the program's request was not refused")
        # With its own User-Agent, as before.
        self.assertNotIn(agent, refused())
        self.assertFalse(os.path.exists(os.path.join(saved, "other.zip")))

    # --- the panel -----------------------------------------------------------------------

    def test_panel_buttons_start_the_program(self):
        panel = self.open_panel()
        for button, arguments in (("run", []), ("addurl", ["-addurl"])):
            with self.subTest(button=button):
                self.browser.evaluate(panel, "document.getElementById('%s').click()" % button)
                self.assertEqual(self.standin.next_start(), arguments)

    def test_panel_without_program_disables_run_and_add(self):
        self.settings.write(IEInt="1")
        panel = self.open_panel()
        self.assertEqual(self.browser.evaluate(
            panel, "[run.disabled, addurl.disabled]"), [True, True])

    def test_dropped_link_reaches_program(self):
        panel = self.open_panel()
        box = self.browser.evaluate(panel, """(() => { const r = droptarget.getBoundingClientRect();
            return [r.x + r.width / 2, r.y + r.height / 2]; })()""")
        link = self.server + "/files/a b.zip"
        for text, expected in ((link, [link]), ("-autorun", None),
                               ("javascript:alert(1)", None)):
            with self.subTest(text=text):
                data = {"items": [{"mimeType": "text/plain", "data": text}],
                        "dragOperationsMask": 1}
                for kind in ("dragEnter", "dragOver", "drop"):
                    self.browser.call("Input.dispatchDragEvent", {
                        "type": kind, "x": box[0], "y": box[1], "data": data}, panel)
                self.assertEqual(self.browser.evaluate(panel, "droptext.textContent"), text)
                status = self.browser.evaluate(panel,
                                               "band.pending.then(() => document.getElementById('status').textContent)")
                if expected is None:
                    self.assertTrue(self.standin.nothing_started())
                else:
                    self.assertEqual(self.standin.next_start(), expected)
                    self.assertEqual(status, "")

    def test_search_history_and_completion(self):
        panel = self.open_panel()
        self.browser.evaluate(panel, "category.selectedIndex = 2; true")
        self.open_page()

        def search(text):
            self.browser.forget("Page.frameNavigated")
            self.browser.evaluate(panel, "searchbox.value = %s; runSearch()" % json.dumps(text))

        search("café R&D #1+2=3")
        self.assertEqual(self.tab_navigated_to(), self.server + "/tvx/search/search.phtml"
                         "?pid=4&ss=caf%C3%A9%20R%26D%20%231%2B2%3D3&fid=2")
        for i in range(1, 12):
            search("query %d" % i)
            self.tab_navigated_to()
        search("QUERY 5")
        self.tab_navigated_to()
        expected = ["QUERY 5"] + ["query %d" % i for i in (11, 10, 9, 8, 7, 6, 4, 3, 2)]
        shown = self.browser.evaluate(panel, "[...document.getElementById('history').options].map((o) => o.value)")
        self.assertEqual(shown, expected)
        self.assertEqual([name for name, _ in self.settings.section(HISTORY_KEY)], expected)
        # An empty search makes no entry.
        search("")
        self.assertEqual(self.browser.evaluate(panel, "document.getElementById('history').options.length"), 10)
        # Type-ahead: "que" completes to the newest match, the rest selected.
        self.browser.evaluate(panel, "searchbox.value = ''; searchbox.focus(); true")
        self.browser.call("Input.insertText", {"text": "que"}, panel)
        self.assertEqual(self.browser.evaluate(
            panel, "[searchbox.value, searchbox.selectionStart, searchbox.selectionEnd]"),
            ["QUERY 5", 3, 7])

    def test_home_page_opens_in_current_tab(self):
        panel = self.open_panel()
        self.open_page()
        self.browser.evaluate(panel, "home.click(); true")
        self.assertEqual(self.tab_navigated_to(), self.server + "/home/")

    def test_button_style_is_stored_and_applied(self):
        panel = self.open_panel()
        captions = """[...document.querySelectorAll('#buttons button')].filter((b) =>
            b.querySelector('.caption') && getComputedStyle(b.querySelector('.caption')).display
            !== 'none').map((b) => b.id)"""
        self.assertEqual(self.browser.evaluate(panel, captions), [])
        self.assertTrue(self.browser.evaluate(panel, "options.click(); nontext.checked"))
        self.browser.evaluate(panel, "textright.click(); storeOptions(true)")
        self.assertIn(("BtnText", "sz:1"), self.settings.section(PRODUCT_KEY))
        shown = ["run", "addurl", "home"]
        self.assertEqual(self.browser.evaluate(panel, captions), shown)
        self.assertTrue(self.browser.evaluate(panel, "optionsbox.hidden"))
        # A panel opened later shows the stored style.
        self.assertEqual(self.browser.evaluate(self.open_panel(), captions), shown)


class FirefoxPackageTest(unittest.TestCase):
    def test_xpi_manifest_is_firefox_manifest(self):
        with zipfile.ZipFile(XPI) as xpi:
            names = set(xpi.namelist())
            manifest = json.loads(xpi.read("manifest.json"))
        self.assertEqual(manifest["manifest_version"], 3)
        self.assertEqual(manifest["browser_specific_settings"]["gecko"]["id"],
                         "browser@tarvex.org")
        self.assertNotIn("service_worker", manifest["background"])
        for key in ("key", "side_panel"):
            self.assertNotIn(key, manifest)
        self.assertNotIn("sidePanel", manifest["permissions"])
        self.assertIn("nativeMessaging", manifest["permissions"])
        # Cookie access is asked for when the user turns it on, never at install.
        self.assertEqual(manifest["optional_permissions"], ["cookies"])
        self.assertEqual(manifest["optional_host_permissions"], ["http://*/*", "https://*/*"])
        self.assertNotIn("cookies", manifest["permissions"])
        self.assertNotIn("host_permissions", manifest)
        referenced = manifest["background"]["scripts"] + [
            manifest["sidebar_action"]["default_panel"]]
        for name in referenced:
            self.assertIn(name, names)

    def test_chromium_manifest_key_gives_the_fixed_id(self):
        with open(os.path.join(ADDON, "manifest.json")) as f:
            manifest = json.load(f)
        digest = hashlib.sha256(base64.b64decode(manifest["key"])).hexdigest()[:32]
        self.assertEqual("".join(chr(ord("a") + int(c, 16)) for c in digest), EXTENSION_ID)
        for key in ("browser_specific_settings", "sidebar_action"):
            self.assertNotIn(key, manifest)
        self.assertNotIn("scripts", manifest["background"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
