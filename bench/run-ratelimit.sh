#!/usr/bin/env bash
# Measures how closely tvxget --limit-rate holds a limit, side by side with aria2c and curl at
# the same limit: installs the tools and nginx from Debian's packages, builds tvxget in
# Release mode, then hands over to ratelimit.py (60 MiB at 4 MiB/s with 5 sections, 3 rounds;
# its section of bench/RESULTS.md is replaced).
# Any argument is passed to ratelimit.py. Environment as for run.sh: BENCH_BUILD, BENCH_TMP,
# TVXGET.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD:-$root/build-bench}"

packages=(nginx-light aria2 curl time python3 cmake ninja-build build-essential qt6-base-dev)
"$root/scripts/install-missing.sh" "The speed limit benchmark" "${packages[@]}"
service nginx stop >/dev/null 2>&1 || true

tvxget="${TVXGET:-}"
if [ -z "$tvxget" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVX_SANITIZE=OFF \
    >/dev/null
  cmake --build "$build" --target tvxget tvxdata
  tvxget="$build/tvxget"
fi

exec /usr/bin/python3 "$root/bench/ratelimit.py" --tvxget "$tvxget" "$@"
