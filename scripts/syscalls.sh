#!/bin/sh
# The system calls an installation costs beyond a start and Esc, counted with strace -c -f: the headless
# setup program (Start pressed as soon as the window is up) from a medium of the 17 packed files, into a
# fresh prefix, once installing and once cancelled. The Program Manager stand-in beside it serves the
# group; it is started by the run, so its calls count too.
#   scripts/syscalls.sh [BUILD]   (BUILD: a posix build folder, build/posix by default)
set -eu
build=${1:-build/posix}
work=$(mktemp -d "${TMPDIR:-/tmp}/amvo-syscalls.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/medium"
cp "$build"/medium/*_ "$work/medium/"
cp "$build/tests/hardening/headless_setup" "$work/medium/setup"
cp "$build/tools/progman/progman" "$work/medium/progman"

count() {  # the total of strace's summary for one run into a fresh prefix
  rm -rf "$work/prefix"
  SETUP_PREFIX="$work/prefix" PROGMAN_IDLE_SECONDS=1 strace -c -f -o "$work/summary" \
    "$work/medium/setup" "$@" >/dev/null
  awk '$NF == "total" { print ($4 ~ /^[0-9]+$/ ? $4 : $3) }' "$work/summary"
}

start=$(count --cancel)
install=$(count)
installed=$(find "$work/prefix/drive_c" -type f | wc -l)
echo "start and Esc: $start system calls; installation: $install ($installed files installed)"
echo "beyond the start: $((install - start))"
