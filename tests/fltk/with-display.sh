#!/usr/bin/env bash
# Runs a program on an Xvfb display of its own (Xvfb picks a free number), and ends the display after it.
set -euo pipefail
numfile=$(mktemp)
Xvfb -noreset -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true; rm -f "$numfile"' EXIT
for ((i = 0; i < 200; i++)); do
  [ -s "$numfile" ] && break
  sleep 0.1
done
[ -s "$numfile" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(head -n1 "$numfile")" "$@"
