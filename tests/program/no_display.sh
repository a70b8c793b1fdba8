#!/bin/sh
# Runs tvx without any display: it must explain why it cannot start and exit non-zero.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" 2>&1)
status=$?
echo "$out"
[ "$status" -ne 0 ] || { echo "exit status was 0"; exit 1; }
echo "$out" | grep -q "no display found" || { echo "no explanation printed"; exit 1; }
