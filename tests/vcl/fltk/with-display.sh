#!/usr/bin/env bash
# Runs a program on an Xvfb display of its own (Xvfb picks a free number), and ends the display after it.
set -euo pipefail
# shellcheck source=../../../scripts/lib/display.sh
. "$(dirname "$0")/../../../scripts/lib/display.sh"
trap display_stop EXIT
display_start || { echo "Xvfb did not start" >&2; exit 1; }
"$@"
