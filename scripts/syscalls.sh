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
# The stand-in outlives the run by its idle second and may still be writing in the scratch folder.
trap 'for i in 1 2 3 4 5; do rm -rf "$work" 2>/dev/null && break; sleep 1; done' EXIT
mkdir "$work/medium"
cp "$build"/medium/*_ "$work/medium/"
cp "$build/tests/hardening/headless_setup" "$work/medium/setup"
cp "$build/tools/progman/progman" "$work/medium/progman"

count() {  # FOLLOW(-f or none) ARGS: the total of strace's summary for one run into a fresh prefix
  follow=$1
  shift
  run=$(mktemp -d "$work/run.XXXXXX")  # a fresh one each run: the last run's stand-in may still be in its own
  mkdir "$run/home"
  HOME="$run/home" XDG_DATA_HOME="$run/home/.local/share" SETUP_PREFIX="$run/prefix" PROGMAN_IDLE_SECONDS=1 \
    strace -c $follow -o "$run/summary" "$work/medium/setup" "$@" >/dev/null
  echo "$run" >"$work/last"
  awk '$NF == "total" { print ($4 ~ /^[0-9]+$/ ? $4 : $3) }' "$run/summary"
}

for follow in "" -f; do
  start=$(count "$follow" --cancel)
  install=$(count "$follow")
  installed=$(find "$(cat "$work/last")/prefix/drive_c" -type f | wc -l)
  what=${follow:+"with the stand-in (strace -c -f)"}
  echo "${what:-the setup program alone (strace -c)}: start and Esc $start system calls, installation $install" \
    "($installed files installed), beyond the start $((install - start))"
done
