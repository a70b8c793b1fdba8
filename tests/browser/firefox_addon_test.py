#!/usr/bin/python3
"""The add-on in a real headless Firefox ESR, with its host and the real tvx, against nginx.

Firefox offers a test no protocol to reach into an add-on the way the Chromium test does, so
this one drives nothing: a fresh profile holds the add-on as an unsigned extension (which ESR
accepts with xpinstall.signatures.required off) and opens a login page of nginx that sets the
session cookie and then follows a link to a file nginx gives only with that cookie. The add-on
takes the download over; tvx does not run, so the host starts it and hands it the address with
the browser's cookies; tvx fetches the file. The add-on's copy asks for cookie access at
install, as a headless browser cannot answer the permission prompt.

usage: firefox_addon_test.py BUILD_DIR    (exit status 77: skipped, Firefox ESR or nginx missing)
"""

import json
import os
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
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PATIENCE = 60  # seconds any single wait may take before the test fails
PRODUCT_KEY = "Software\\Orvel\\Tarvex"
ADDON_ID = "browser@tarvex.org"
# The page waits this long before it follows the link: Firefox loads the add-on after the
# first page has begun, and a download before then would be the browser's alone.
LINK_DELAY_MS = 4000


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, patience=PATIENCE):
    deadline = time.monotonic() + patience
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def write_settings(path, values):
    """Sets values in the program's key of the settings file, keeping the others."""
    lines = read(path).decode().splitlines() or ["[%s]" % PRODUCT_KEY]
    for name, value in values.items():
        entry = "%s=sz:%s" % (name, value)
        index = next((i for i, line in enumerate(lines) if line.split("=", 1)[0] == name), None)
        if index is None:
            lines.insert(1, entry)
        else:
            lines[index] = entry
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def start_nginx(folder, root):
    port = free_port()
    config = os.path.join(folder, "nginx.conf")
    with open(config, "w") as f:
        f.write("daemon off;\nmaster_process off;\nworker_processes 1;\npid %s/nginx.pid;\n%s"
                "events { worker_connections 64; }\nhttp {\n access_log %s/access.log;\n"
                " client_body_temp_path %s/b; proxy_temp_path %s/p; fastcgi_temp_path %s/f;\n"
                " uwsgi_temp_path %s/u; scgi_temp_path %s/s;\n"
                " default_type application/octet-stream;\n types { text/html html; }\n"
                " server { listen 127.0.0.1:%d; root %s;\n"
                "  location /private/ { if ($cookie_session != \"ok\") { return 403; } } }\n}\n"
                % ((folder, "user root;\n" if os.geteuid() == 0 else "") + (folder,) * 6
                   + (port, root)))
    process = subprocess.Popen(["nginx", "-p", folder, "-c", config, "-e",
                                os.path.join(folder, "error.log")], start_new_session=True)

    def ready():
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            return process.poll() is not None
    wait_until(ready)
    if process.poll() is not None:
        raise RuntimeError("nginx did not start; see " + folder + "/error.log")
    return process, port


def addon_with_cookie_access(folder):
    """The packaged add-on with its optional permissions asked for at install instead."""
    copy = os.path.join(folder, ADDON_ID + ".xpi")
    with zipfile.ZipFile(os.path.join(BUILD, "browser", "tarvex.xpi")) as source, \
            zipfile.ZipFile(copy, "w") as target:
        for item in source.infolist():
            data = source.read(item.filename)
            if item.filename == "manifest.json":
                manifest = json.loads(data)
                manifest["permissions"] += manifest.pop("optional_permissions")
                manifest["host_permissions"] = manifest.pop("optional_host_permissions")
                data = json.dumps(manifest).encode()
            target.writestr(item, data)
    return copy


def process_of(pid_file):
    try:
        return int(read(pid_file).decode().split()[0])
    except (IndexError, ValueError):
        return None


class FirefoxAddonTest(unittest.TestCase):
    def setUp(self):
        testtmp = os.path.join(BUILD, "testtmp")
        self.folder = tempfile.mkdtemp(prefix="tvx-firefox-",
                                       dir=testtmp if os.path.isdir(testtmp) else None)
        if not os.environ.get("TVX_KEEP_TEST_FILES"):
            self.addCleanup(shutil.rmtree, self.folder, True)
        self.home = os.path.join(self.folder, "home")
        config = os.path.join(self.home, ".config")
        runtime = os.path.join(self.folder, "runtime")
        tvx_home = os.path.join(self.folder, "tvx-home")
        root = os.path.join(self.folder, "www")
        self.saved = os.path.join(self.folder, "saved")
        for folder in (config, root + "/private", self.saved):
            os.makedirs(folder)
        os.makedirs(runtime, mode=0o700)
        shutil.copytree(os.path.join(SOURCE, "data", "Languages"),
                        os.path.join(tvx_home, "Languages"))
        with open(os.path.join(self.folder, "lsan.supp"), "w") as f:
            f.write("leak:libfontconfig.so\n")
        self.environment = dict(
            os.environ, HOME=self.home, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime,
            TARVEX_HOME=tvx_home, QT_QPA_PLATFORM="offscreen", MOZ_HEADLESS="1",
            LSAN_OPTIONS="suppressions=" + os.path.join(self.folder, "lsan.supp"))
        self.settings = os.path.join(config, "Orvel", "HKCU.ini")

        self.payload = os.urandom(300000)
        with open(os.path.join(root, "private", "secret.zip"), "wb") as f:
            f.write(self.payload)
        with open(os.path.join(root, "login.html"), "w") as f:
            f.write('<!DOCTYPE html><title>login</title>\n<script>document.cookie = '
                    '"session=ok; path=/; SameSite=Lax"; setTimeout(() => { location.href = '
                    '"/private/secret.zip"; }, %d);</script>\n' % LINK_DELAY_MS)
        nginx, port = start_nginx(self.folder, root)
        self.addCleanup(lambda: (os.killpg(nginx.pid, signal.SIGKILL), nginx.wait()))
        self.server = "http://127.0.0.1:%d" % port

        # The host's manifest where Firefox looks for it, written by the registration helper.
        registered = subprocess.run([os.path.join(BUILD, "tvx-browser-register"), "register"],
                                    env=dict(self.environment,
                                             PATH=os.path.dirname(shutil.which("firefox-esr"))),
                                    capture_output=True, text=True)
        self.assertEqual(registered.returncode, 0, registered.stdout + registered.stderr)
        self.assertTrue(os.path.exists(os.path.join(
            self.home, ".mozilla", "native-messaging-hosts", "org.tarvex.browser_host.json")))

        # tvx as the host starts it, through a script that notes its arguments and its process.
        self.arguments = os.path.join(self.folder, "arguments")
        self.tvx_pid = os.path.join(self.folder, "tvx.pid")
        self.program = os.path.join(self.folder, "tvx-wrapper")
        with open(self.program, "w") as f:
            f.write('#!/bin/sh\necho $$ > %s\necho "$#" "$@" > %s\nexec %s "$@"\n'
                    % (self.tvx_pid, self.arguments, os.path.join(BUILD, "tvx")))
        os.chmod(self.program, 0o755)
        self.addCleanup(self.end_program)

    def end_program(self):
        pid = process_of(self.tvx_pid)
        if pid is None:
            return
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        if not wait_until(lambda: not os.path.exists("/proc/%d/cmdline" % pid)
                          or not read("/proc/%d/cmdline" % pid)):
            os.kill(pid, signal.SIGKILL)

    def first_run(self):
        """A first run writes the settings' defaults; later ones fetch without asking."""
        process = subprocess.Popen([os.path.join(BUILD, "tvx")], env=self.environment,
                                   start_new_session=True)
        runtime = self.environment["XDG_RUNTIME_DIR"]

        def listening():
            with open("/proc/net/unix") as table:
                return any(" %s/" % runtime in line for line in table)
        self.assertTrue(wait_until(listening))
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(PATIENCE), 0)

    def profile(self):
        profile = os.path.join(self.folder, "profile")
        os.makedirs(os.path.join(profile, "extensions"))
        shutil.move(addon_with_cookie_access(self.folder),
                    os.path.join(profile, "extensions", ADDON_ID + ".xpi"))
        downloads = self.downloads = os.path.join(self.folder, "downloads")
        os.makedirs(downloads)
        preferences = {
            # An add-on from the profile's folder, unsigned, enabled without asking.
            "xpinstall.signatures.required": False,
            "extensions.autoDisableScopes": 0,
            "extensions.enabledScopes": 15,
            "browser.download.folderList": 2,
            "browser.download.dir": downloads,
            "browser.download.useDownloadDir": True,
            "browser.download.always_ask_before_handling_new_types": False,
            # Nothing but loopback: every other address goes to a closed port.
            "network.proxy.type": 1,
            "network.proxy.http": "127.0.0.1",
            "network.proxy.http_port": 9,
            "network.proxy.ssl": "127.0.0.1",
            "network.proxy.ssl_port": 9,
            "network.proxy.no_proxies_on": "127.0.0.1",
            "network.proxy.allow_hijacking_localhost": False,
            "app.update.disabledForTesting": True,
            "datareporting.policy.dataSubmissionEnabled": False,
            "toolkit.telemetry.enabled": False,
            "browser.shell.checkDefaultBrowser": False,
        }
        with open(os.path.join(profile, "user.js"), "w") as f:
            for name, value in preferences.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        return profile

    def test_captured_download_behind_a_login_reaches_a_tvx_it_starts_with_the_cookies(self):
        self.first_run()
        write_settings(self.settings, {
            "ExeFile": self.program, "IEInt": "1", "DownloadExtensions": "EXE ZIP GZ",
            "IShowAddDialog": "0", "ShowDownloadCompleteDialog": "0", "UseAutoFU": "0",
            "LaunchOnStartup": "0", "DefaultSaveFolder": self.saved + "/"})
        firefox = subprocess.Popen(
            ["firefox-esr", "--headless", "--no-remote", "--profile", self.profile(),
             self.server + "/login.html"],
            env=self.environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        self.addCleanup(lambda: (os.killpg(firefox.pid, signal.SIGKILL), firefox.wait()))

        path = os.path.join(self.saved, "secret.zip")
        self.assertTrue(wait_until(lambda: read(path) == self.payload),
                        "the file did not arrive whole; tvx started with: %r"
                        % read(self.arguments))
        # The browser's own copy, complete before the add-on's cancel came, is gone.
        self.assertTrue(wait_until(lambda: not os.listdir(self.downloads)),
                        os.listdir(self.downloads))
        # The host started tvx without arguments; the address and cookies came over the
        # hand-off, and nginx refused nobody.
        self.assertEqual(read(self.arguments), b"0\n")
        with open(os.path.join(self.folder, "access.log")) as f:
            statuses = [line.split('"')[2].split()[0] for line in f
                        if "/private/secret.zip" in line]
        self.assertTrue(statuses, "nothing asked nginx for the file")
        self.assertTrue(set(statuses) <= {"200", "206"}, statuses)
        # The cookie is on no command line and in no file of the program.
        stored = [self.arguments, self.settings] + [
            os.path.join(folder, name) for folder, _, names in
            os.walk(os.path.join(self.folder, "tvx-home", "lists")) for name in names]
        for stored_file in stored:
            try:
                text = read(stored_file)
            except FileNotFoundError:
                continue  # a temporary file the list's writer renamed away meanwhile
            self.assertNotIn(b"session=ok", text, stored_file)
            self.assertNotIn(b"session\tok", text, stored_file)


if __name__ == "__main__":
    missing = [name for name in ("firefox-esr", "nginx") if shutil.which(name) is None]
    if missing:
        print("skipped: %s not installed (scripts/deps.sh installs them)" % ", ".join(missing))
        sys.exit(77)
    unittest.main(verbosity=2)
