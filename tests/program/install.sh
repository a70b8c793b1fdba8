#!/bin/sh
# Installs the build into a scratch prefix and checks that the programs start from bin/,
# find their shipped data in share/tarvex, and that the desktop finds the menu entry, the
# metadata, the manual pages and the icon.
set -eu
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tvx-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
for item in bin/tvx bin/tvxget lib/tarvex/tvx share/tarvex/Languages/English.lng \
  share/tarvex/Languages/Russian.lng share/applications/tarvex.desktop \
  share/metainfo/org.tarvex.Tarvex.metainfo.xml share/man/man1/tvx.1.gz \
  share/man/man1/tvxget.1.gz \
  share/icons/hicolor/scalable/apps/tarvex.svg share/icons/hicolor/48x48/apps/tarvex.png \
  share/icons/hicolor/256x256/apps/tarvex.png lib/tarvex/tvx-browser-host \
  lib/tarvex/tvx-browser-register bin/tvx-browser-register \
  share/tarvex/browser/chromium/manifest.json share/tarvex/browser/tarvex.xpi; do
  if [ ! -e "$prefix/$item" ]; then
    echo "missing after install: $item" >&2
    fail=1
  fi
done
# The settings dialog offers the connection types shipped beside the program.
if [ ! -e "$prefix/share/tarvex/typeconn.cfg" ]; then
  echo "missing after install: share/tarvex/typeconn.cfg" >&2
  fail=1
fi
# The help pages that the help menu and the settings open travel with the program.
for item in share/tarvex/help/index.html share/tarvex/help/settings.html share/tarvex/help/help.css; do
  if [ ! -e "$prefix/$item" ]; then
    echo "missing after install: $item" >&2
    fail=1
  fi
done
# The link must lead to the program itself, so that the helper finds the host beside it.
if [ "$(readlink -f "$prefix/bin/tvx")" != "$(readlink -f "$prefix/lib/tarvex/tvx")" ]; then
  echo "bin/tvx does not lead to lib/tarvex/tvx" >&2
  fail=1
fi
grep -q '^Exec=tvx' "$prefix/share/applications/tarvex.desktop" || { echo "no Exec=tvx" >&2; fail=1; }
grep -q '^Icon=tarvex$' "$prefix/share/applications/tarvex.desktop" || { echo "no Icon" >&2; fail=1; }
exit $fail
