#!/usr/bin/env bash
# Runs a program on an Xvfb display of its own (Xvfb picks a free number), and ends the display after it.
# With XFT_DPI set, the display's resources say Xft.dpi is that, as a desktop's settings would.
set -euo pipefail
# shellcheck source=../../../scripts/lib/display.sh
. "$(dirname "$0")/../../../scripts/lib/display.sh"
trap display_stop EXIT
display_start || { echo "Xvfb did not start" >&2; exit 1; }
if [ -n "${XFT_DPI:-}" ]; then
  xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$XFT_DPI"
fi
"$@"
