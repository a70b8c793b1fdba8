#!/usr/bin/env bash
# Runs the desktop program's benchmark: builds tvx and tvxget in Release mode without
# sanitizers, then hands over to gui.py (Xvfb display, nginx on 127.0.0.1).
#   bench/run-gui.sh                 10,000-entry start-up and 900 MiB downloads, 5 rounds
#   bench/run-gui.sh --quick         300 MiB downloads, 2 rounds
#   bench/run-gui.sh --quick --write also puts the section into bench/RESULTS.md
# Environment: BENCH_GUI_BUILD (build folder, default build-bench-gui), BENCH_TMP (work
# folder's parent, default /var/tmp), TVX and TVXGET (use these binaries instead).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_GUI_BUILD:-$root/build-bench-gui}"

packages=(nginx-light xvfb time procps python3 cmake ninja-build build-essential qt6-base-dev)
"$root/scripts/install-missing.sh" "The benchmark" "${packages[@]}"
# The packaged service would hold the usual port; the benchmark starts its own instance.
service nginx stop >/dev/null 2>&1 || true

tvx="${TVX:-}"
tvxget="${TVXGET:-}"
if [ -z "$tvx" ] || [ -z "$tvxget" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVX_SANITIZE=OFF >/dev/null
  cmake --build "$build" --target tvx tvxget tvxdata
  tvx="${tvx:-$build/tvx}"
  tvxget="${tvxget:-$build/tvxget}"
fi

exec /usr/bin/python3 "$root/bench/gui.py" --tvx "$tvx" --tvxget "$tvxget" "$@"
