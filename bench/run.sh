#!/usr/bin/env bash
# Runs the download benchmark: installs the comparison tools and servers from Debian's
# packages, builds tvxget in Release mode, then hands over to bench.py.
#   bench/run.sh                 scenarios A to F and I, 5 rounds, writes bench/RESULTS.md
#   bench/run.sh --quick A       one scenario, 2 rounds, files a tenth of the size, prints
#   bench/run.sh --reps 3 B I    chosen scenarios, 3 rounds each
# Any argument is passed to bench.py (see bench/README.md).
# Environment: BENCH_BUILD (build folder, default build-bench), BENCH_TMP (work folder's
# parent, default /var/tmp), TVXGET (use this binary instead of building one).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD:-$root/build-bench}"

packages=(nginx-light vsftpd aria2 axel curl time python3 cmake ninja-build
          build-essential qt6-base-dev openssl)
"$root/scripts/install-missing.sh" "The benchmark" "${packages[@]}"
# The packaged services would hold the usual ports; the benchmark starts its own instances.
for s in nginx vsftpd; do
  service "$s" stop >/dev/null 2>&1 || true
done

tvxget="${TVXGET:-}"
if [ -z "$tvxget" ]; then
  if [ -n "$(ls "$root"/src/programs/tvxget/*.cpp 2>/dev/null)" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVX_SANITIZE=OFF \
      >/dev/null
    cmake --build "$build" --target tvxget tvxdata
    tvxget="$build/tvxget"
  else
    echo "bench: no console tool in this tree yet; comparing the other tools only" >&2
  fi
fi

exec /usr/bin/python3 "$root/bench/bench.py" ${tvxget:+--tvxget "$tvxget"} "$@"
