#!/usr/bin/env bash
# Installs the Debian 12 packages Tarvex needs to build, test and run, when any is missing.
# As root it runs apt-get itself; otherwise it prints the exact command to run.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libqt6svg6 desktop-file-utils
  libssl-dev  # libcrypto's digests for checksums
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format
  xvfb xauth
  nginx-light vsftpd tinyproxy curl gunicorn python3-flask
  python3-pyftpdlib  # a second FTP server stack for the real-server tests
  aria2 axel time procps  # the benchmarks' quick modes run in the suite
  chromium python3
  firefox-esr  # the add-on's test in Firefox (skipped where it is missing)
  lintian appstream
  openssl
  dbus-daemon  # a private bus with stand-ins of logind and NetworkManager for the tests
)
exec "$(dirname "$0")/install-missing.sh" Tarvex "${packages[@]}"
