#!/usr/bin/env bash
# Installs the Debian packages named after WHO that are missing. As root it runs apt-get
# itself; otherwise it prints the exact command to run and exits 1.
#   scripts/install-missing.sh WHO PACKAGE...
set -euo pipefail
who="$1"
shift

missing=()
for p in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "$who needs these packages. Run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
# Debian starts a server's service when it installs it; the tests and benchmarks start
# their own instances on free ports instead.
for s in nginx vsftpd tinyproxy; do
  service "$s" stop >/dev/null 2>&1 || true
done
