#!/usr/bin/env bash
# Runs the many-small-files benchmark: installs nginx and aria2 from Debian's packages,
# builds tvx and tvxget in Release mode without sanitizers, then hands over to smallfiles.py.
#   bench/run-smallfiles.sh                  100 files of 1 MiB, 3 rounds, prints the section
#   bench/run-smallfiles.sh --write          also puts it into bench/RESULTS.md
#   bench/run-smallfiles.sh --rounds 1 --files 20
#   bench/run-smallfiles.sh --quick          one round of 10 files (the test suite runs it)
# Environment: BENCH_BUILD (build folder, default build-bench), BENCH_TMP (work folder's
# parent, default /var/tmp), TVX and TVXGET (use these binaries instead of building).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD:-$root/build-bench}"

packages=(nginx-light aria2 time procps python3 cmake ninja-build build-essential qt6-base-dev)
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

exec /usr/bin/python3 "$root/bench/smallfiles.py" --tvx "$tvx" --tvxget "$tvxget" "$@"
