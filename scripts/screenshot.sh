#!/usr/bin/env bash
# Makes a picture of the main window with a few downloads, under a private Xvfb display and
# a throwaway program folder and settings: scripts/screenshot.sh OUT.png [LANGUAGE] [WxH]
# (LANGUAGE English or Russian, default English; WxH a stored window size, default none: the
# window a new user first gets on the 1280x800 screen).
# Needs xvfb-run and imagemagick's import. Nothing is downloaded: the list holds paused,
# finished and failed entries only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:?usage: screenshot.sh OUT.png [LANGUAGE] [WxH]}")
language=${2:-English}
size=${3:-}
tvx=${TVX:-$root/build/tvx}
[ -x "$tvx" ] || { echo "build tvx first (scripts/run.sh builds it in build/)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TARVEX_HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$TARVEX_HOME/lists" "$XDG_CONFIG_HOME/Orvel" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cp -r "$root/data/Languages" "$TARVEX_HOME/"
{
  echo '[Software\Orvel\Tarvex]'
  echo "Language=sz:$language"
  if [ -n "$size" ]; then
    echo "MainFormTop=sz:0"
    echo "MainFormLeft=sz:0"
    echo "MainFormWidth=sz:${size%x*}"
    echo "MainFormHeight=sz:${size#*x}"
  fi
} > "$XDG_CONFIG_HOME/Orvel/HKCU.ini"

entry() {  # id url state size downloaded resume scheduled comment
  cat <<XML
 <DownloadFile>
         <ID>$1</ID>
         <URL>$2</URL>
         <FileName>/home/user/Downloads/${2##*/}</FileName>
         <State>$3</State>
         <Comment>$8</Comment>
         <Size>$4</Size>
         <SaveDir>/home/user/Downloads/</SaveDir>
         <DownloadedSize>$5</DownloadedSize>
         <ResumeMode>$6</ResumeMode>
         <Sheduled>$7</Sheduled>
         <Date>12/01/2026 10:0$1:00</Date>
 </DownloadFile>
XML
}
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<DownloadList NextID="7">'
  entry 1 http://127.0.0.1/debian-12.8.0-amd64-netinst.iso 0 661651456 412090368 2 0 "Installer image"
  entry 2 http://127.0.0.1/photos-2026.tar.gz 2 48234496 48234496 2 0 "Holiday photos"
  entry 3 ftp://127.0.0.1/pub/firmware-update.bin 4 1048577 524288 1 0 "Router firmware"
  entry 4 http://127.0.0.1/podcast-episode-112.mp3 0 73400320 7340032 2 1 "Listen later"
  entry 5 http://127.0.0.1/manual.pdf 2 1048576 1048576 0 0 ""
  entry 6 http://127.0.0.1/dataset.zip 0 999999999 0 0 0 "Size not known yet"
  echo '</DownloadList>'
} > "$TARVEX_HOME/lists/default.xml"

# The first run writes the default settings (and keeps the language and placement above);
# the second shows the window with them.
shoot() {
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$0" &
  pid=$!
  for _ in $(seq 600); do
    xwininfo -root -tree 2>/dev/null | grep -q "\"Tarvex\"" && break
    sleep 0.1
  done
  sleep 1   # let the first paint and the first tick finish
  geometry=$(xwininfo -name Tarvex | awk "/Absolute upper-left X/{x=\$4} /Absolute upper-left Y/{y=\$4} /Width/{w=\$2} /Height/{h=\$2} END{print w \"x\" h \"+\" x \"+\" y}")
  import -window root -crop "$geometry" +repage "$1"
  kill "$pid"
  wait "$pid" || true
' "$tvx" "$1"
}
shoot "$work/first.png"
grep -q MaxNumberSections "$XDG_CONFIG_HOME/Orvel/HKCU.ini" ||
  { echo "the first run did not write the settings" >&2; exit 1; }
# An incomplete store loads as the defaults, which check for a new version once something
# downloads; the run of the picture must never leave the machine.
sed -i 's/^UseAutoFU=.*/UseAutoFU=sz:0/' "$XDG_CONFIG_HOME/Orvel/HKCU.ini"
grep -q '^UseAutoFU=sz:0$' "$XDG_CONFIG_HOME/Orvel/HKCU.ini" ||
  { echo "the update check could not be turned off" >&2; exit 1; }
shoot "$out"
echo "$out"
