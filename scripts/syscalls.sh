#!/bin/sh
# The system calls an installation costs beyond a start and Esc: the headless setup program (Start pressed
# as soon as the window is up) from a medium of the 17 packed files, into a fresh prefix, once installing
# and once cancelled; counted with strace -c for the setup program alone, and with strace -c -f for it with
# the Program Manager stand-in it starts and the programs that one runs. HOME and XDG_DATA_HOME point into
# the scratch folder, so that nothing reaches the user's own desktop entries.
#   scripts/syscalls.sh [BUILD]   (BUILD: a posix build folder, build/posix by default)
set -eu
build=${1:-build/posix}
work=$(mktemp -d "${TMPDIR:-/tmp}/amvo-syscalls.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/medium"
cp "$build"/medium/*_ "$work/medium/"
cp "$build/tests/hardening/headless_setup" "$work/medium/setup"
cp "$build/tools/progman/progman" "$work/medium/progman"

count() {  # FOLLOW(-f or none) ARGS: the total of strace's summary for one run into a fresh prefix
  follow=$1
  shift
  rm -rf "$work/prefix" "$work/home"
  mkdir "$work/home"
  HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" SETUP_PREFIX="$work/prefix" PROGMAN_IDLE_SECONDS=1 \
    strace -c $follow -o "$work/summary" "$work/medium/setup" "$@" >/dev/null
  awk '$NF == "total" { print ($4 ~ /^[0-9]+$/ ? $4 : $3) }' "$work/summary"
}

for follow in "" -f; do
  start=$(count "$follow" --cancel)
  install=$(count "$follow")
  installed=$(find "$work/prefix/drive_c" -type f | wc -l)
  what=${follow:+"with the stand-in (strace -c -f)"}
  echo "${what:-the setup program alone (strace -c)}: start and Esc $start system calls, installation $install" \
    "($installed files installed), beyond the start $((install - start))"
done
