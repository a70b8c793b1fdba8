#!/usr/bin/env bash
# Builds the Debian package and treats it as a user's machine would: lintian finds no error,
# apt installs it with its dependencies, tvxget and tvx run from /usr/bin for a new user and
# write only below that user's home, an upgrade keeps the user's files, and removing the
# package leaves none of its files. Needs root, as installing a package does.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
skip=77

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: installing the package needs root (run the tests as root, as CI does)" >&2
  exit $skip
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tvx-package.XXXXXX")
nginx_pid=
tvx_pid=
cleanup() {
  [ -n "$tvx_pid" ] && kill "$tvx_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  if dpkg-query -W -f='${Status}' tarvex 2>/dev/null | grep -q 'ok installed'; then
    apt-get remove -y -q tarvex >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# --- Build the package and check it ---------------------------------------------------------
"$root/scripts/package.sh" --out "$work/out" >"$work/package.log" 2>&1 ||
  { tail -40 "$work/package.log" >&2; fail "scripts/package.sh"; }
deb=$(ls "$work"/out/tarvex_*.deb)
echo "built $(basename "$deb")"
[[ "$(basename "$deb")" =~ ^tarvex_[0-9][^_]*_$(dpkg --print-architecture)\.deb$ ]] ||
  fail "package name $(basename "$deb")"
version=$(dpkg-deb -f "$deb" Version)
grep -q "^project(Tarvex VERSION ${version%%~*} " "$root/CMakeLists.txt" ||
  fail "package version $version is not the project's"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6network6 libqt6core6 libc6; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian reports errors"; }
echo "lintian warnings: $(grep -c '^W:' "$work/lintian.log" || true)"

# --- Install ----------------------------------------------------------------------------------
if dpkg-query -W -f='${Status}' tarvex 2>/dev/null | grep -q 'ok installed'; then
  apt-get remove -y -q tarvex >/dev/null
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "apt-get install"; }
dpkg-query -L tarvex >"$work/files"
for item in /usr/bin/tvx /usr/bin/tvxget /usr/bin/tvx-browser-register \
  /usr/lib/tarvex/tvx-browser-host /usr/share/tarvex/Languages/English.lng \
  /usr/share/applications/tarvex.desktop /usr/share/metainfo/org.tarvex.Tarvex.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/tarvex.svg /usr/share/icons/hicolor/48x48/apps/tarvex.png \
  /usr/share/man/man1/tvx.1.gz /usr/share/man/man1/tvxget.1.gz \
  /usr/share/tarvex/browser/chromium/manifest.json /usr/share/tarvex/browser/tarvex.xpi; do
  [ -e "$item" ] || fail "$item is not installed"
done
# Every user's browsers find the host with no registration: the package's file list holds a
# manifest in each browser's system-wide folder, naming the installed host.
for folder in /etc/chromium /etc/opt/chrome /etc/opt/edge /etc/opt/vivaldi /etc/opt/brave \
  /etc/brave /usr/lib/mozilla; do
  manifest="$folder/native-messaging-hosts/org.tarvex.browser_host.json"
  grep -qx "$manifest" "$work/files" || fail "$manifest is not in the package"
  python3 - "$manifest" <<'PY' || fail "$manifest does not name the installed host"
import json, sys
manifest = json.load(open(sys.argv[1]))
allowed = manifest.get("allowed_origins") or manifest.get("allowed_extensions")
sys.exit(not (manifest["name"] == "org.tarvex.browser_host" and allowed and
              manifest["path"] == "/usr/lib/tarvex/tvx-browser-host"))
PY
done
desktop-file-validate /usr/share/applications/tarvex.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net /usr/share/metainfo/org.tarvex.Tarvex.metainfo.xml >/dev/null ||
  fail "appstreamcli validate"
touch "$work/installed-stamp"

# --- A new user runs the programs from /usr/bin -------------------------------------------------
user_home="$work/home"
mkdir -p "$user_home" "$work/runtime"
chmod 700 "$work/runtime"
user_env=(PATH=/usr/bin:/bin HOME="$user_home" XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8)
as_user() {
  env -i "${user_env[@]}" "$@"
}

site="$work/site"
mkdir -p "$site" "$work/nginx"
head -c 3000000 /dev/urandom >"$site/file.bin"
head -c 100000 /dev/urandom >"$site/after-upgrade.bin"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/nginx/nginx.conf" <<EOF
daemon off; master_process off; worker_processes 1;
pid $work/nginx/nginx.pid; error_log $work/nginx/error.log;
user root;
events { worker_connections 64; }
http {
  access_log $work/nginx/access.log;
  client_body_temp_path $work/nginx/body; proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi; uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server { listen 127.0.0.1:$port; root $site; }
}
EOF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
nginx_pid=$!
for _ in $(seq 100); do
  curl -fs -o /dev/null "http://127.0.0.1:$port/file.bin" && break
  sleep 0.1
done

as_user /usr/bin/tvxget -q -s 4 -d "$work/downloads" "http://127.0.0.1:$port/file.bin" ||
  fail "tvxget from /usr/bin"
cmp "$site/file.bin" "$work/downloads/file.bin" || fail "tvxget's file differs from the server's"

# Started directly (not through a function, which would run in a subshell), so that the
# signal reaches tvx itself.
env -i "${user_env[@]}" QT_QPA_PLATFORM=offscreen TVX_REPORT_FIRST_SCREEN=1 /usr/bin/tvx \
  >"$work/tvx.out" 2>&1 &
tvx_pid=$!
for _ in $(seq 300); do
  grep -q "first screen shown" "$work/tvx.out" && break
  kill -0 "$tvx_pid" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$tvx_pid" 2>/dev/null || fail "tvx ended before its first screen: $(cat "$work/tvx.out")"
wait "$tvx_pid" || fail "tvx did not end cleanly on SIGTERM: $(cat "$work/tvx.out")"
tvx_pid=

data="$user_home/.local/share/Tarvex"
for item in "$data/lists/default.xml" "$data/Languages/English.lng" "$data/temp" "$data/logs" \
  "$user_home/.config/Orvel/HKCU.ini"; do
  [ -e "$item" ] || fail "$item was not made for the user"
done
[ ! -e "$user_home/.config/autostart/tarvex.desktop" ] ||
  fail "the first start made a login item that nobody asked for"
written=$(find /usr/bin /usr/lib/tarvex /usr/share/tarvex /usr/share/doc/tarvex \
  -newer "$work/installed-stamp" 2>/dev/null || true)
[ -z "$written" ] || fail "written under /usr: $written"
dpkg --verify tarvex || fail "files of the package changed"

# --- An upgrade keeps the user's lists, settings and site file -----------------------------------
echo "<site list of the user>" >"$data/12345.SPL"
before=$(cd "$user_home" && find .local/share/Tarvex/lists .config/Orvel .local/share/Tarvex/*.SPL \
  -type f -exec md5sum {} + | sort)
dpkg-deb -R "$deb" "$work/next"
sed -i "s/^Version: .*/Version: $version.1/" "$work/next/DEBIAN/control"
echo "99999=a text of the next version" >>"$work/next/usr/share/tarvex/Languages/English.lng"
(cd "$work/next" && find usr -type f -exec md5sum {} + >DEBIAN/md5sums)
dpkg-deb -b --root-owner-group "$work/next" "$work/next.deb" >/dev/null
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$work/next.deb" >>"$work/install.log" 2>&1 ||
  { tail -20 "$work/install.log" >&2; fail "installing the next version"; }
[ "$(dpkg-query -W -f='${Version}' tarvex)" = "$version.1" ] || fail "the upgrade did not happen"
after=$(cd "$user_home" && find .local/share/Tarvex/lists .config/Orvel .local/share/Tarvex/*.SPL \
  -type f -exec md5sum {} + | sort)
[ "$before" = "$after" ] || fail "the upgrade changed the user's files"
as_user /usr/bin/tvxget -q -d "$work/downloads" "http://127.0.0.1:$port/after-upgrade.bin" ||
  fail "tvxget after the upgrade"
grep -q '^99999=' "$data/Languages/English.lng" || fail "the new version's texts did not reach the user"

# --- Removal leaves nothing of the package ---------------------------------------------------------
dpkg-query -L tarvex >"$work/files"
apt-get remove -y -q tarvex >/dev/null || fail "apt-get remove"
left=
while IFS= read -r path; do
  [ "$path" = "/." ] && continue
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    # Shared folders (/usr/bin, /usr/share/man/man1) stay; the package's own must go.
    case "$path" in
    /usr/lib/tarvex | /usr/share/tarvex* | /usr/share/doc/tarvex) left="$left $path" ;;
    esac
  elif [ -e "$path" ] || [ -L "$path" ]; then
    left="$left $path"
  fi
done <"$work/files"
[ -z "$left" ] || fail "left after removal:$left"
echo "package built, checked, installed, used, upgraded and removed"
