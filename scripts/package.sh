#!/usr/bin/env bash
# Builds a release and makes the Debian package tarvex_<version>_<arch>.deb.
#   scripts/package.sh [--out DIR]     (default DIR: build-package/)
# A tree with uncommitted changes makes a package that says so in its version
# (<version>~dirty.<commit>), which sorts below the clean release of the same version.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-package"
out="$build"
while [ $# -gt 0 ]; do
  case "$1" in
  --out) out=$2; shift 2 ;;
  *) echo "usage: scripts/package.sh [--out DIR]" >&2; exit 2 ;;
  esac
done

"$root/scripts/deps.sh"

version=$(sed -n 's/^project(Tarvex VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "package.sh: no version in CMakeLists.txt" >&2; exit 1; }
if [ -d "$root/.git" ] || git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  if [ -n "$(git -C "$root" status --porcelain)" ]; then
    version="$version~dirty.$(git -C "$root" rev-parse --short HEAD)"
    echo "package.sh: the tree has uncommitted changes; the package's version is $version" >&2
  fi
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVX_TESTS=OFF \
  -DTVX_SANITIZE=OFF -DTVX_SYSTEM_HOST_MANIFESTS=ON -DTVX_PACKAGE_VERSION="$version" >/dev/null
cmake --build "$build"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out/cpack" >/dev/null)
deb=$(ls "$out"/cpack/tarvex_"$version"_*.deb)
mv -f "$deb" "$out/"
rm -rf "$out/cpack"
echo "$out/$(basename "$deb")"
