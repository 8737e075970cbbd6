#!/bin/sh
# Runs the suites of a test preset; the tests that fail are run once more (Wine's start-up is not always
# steady under load), and a test that passes only then is named in the summary, so that a flaky test is
# seen rather than turned green unseen. The names are kept in build/PRESET/Testing/PassedWhenRunAgain.txt.
#   scripts/ctest-once-more.sh PRESET JOBS [CTEST OPTIONS...]
set -u
preset=$1
jobs=$2
shift 2
dir=build/$preset/Testing
rm -f "$dir/PassedWhenRunAgain.txt"
ctest --preset "$preset" -j "$jobs" "$@" && exit 0
failed=$(sed 's/^[0-9]*://' "$dir/Temporary/LastTestsFailed.log")
echo "== tests: $preset, the failed ones once more"
ctest --preset "$preset" -j "$jobs" "$@" --rerun-failed || exit 1
printf '%s\n' "$failed" > "$dir/PassedWhenRunAgain.txt"
echo "== tests: $preset passed, these only when run again:"
sed 's/^/     /' "$dir/PassedWhenRunAgain.txt"
