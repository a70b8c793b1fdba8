#!/usr/bin/env bash
# Installs what is missing, builds Tarvex (release) and runs the console front end tvxget
# with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" --target tvxget tvxdata >&2
exec "$root/build/tvxget" "$@"
