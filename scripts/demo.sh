#!/usr/bin/env bash
# Runs the setup program from the sample medium (dist/posix, made by `make medium`) in a prefix of its own,
# build/demo-prefix, so that the demo never touches the user's own prefix.
#   With an X display: the window opens for you; install or cancel as you like.
#   Without one: a virtual display is started, the program is driven as a person would (Enter accepts
#   the proposed directory), a screenshot is saved to build/demo/screenshot.png.
# Either way it ends by printing what was installed where.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
medium=$root/dist/posix
prefix=$root/build/demo-prefix
out=$root/build/demo
import=/usr/bin/import   # imagemagick's; /usr/local/bin may hold another tool of that name

[ -x "$medium/setup" ] || { echo "demo: no $medium/setup; run 'make medium' first" >&2; exit 1; }

rm -rf "$prefix" "$out/data"
mkdir -p "$out"
export SETUP_PREFIX=$prefix
# The menu entry and the document type go to the demo's own data folder, not the user's desktop.
export XDG_DATA_HOME=$out/data

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# shellcheck source=lib/display.sh
. "$root/scripts/lib/display.sh"
POLL_SECONDS=30   # seconds any one wait may take

display_works() { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }

window_up() { xdotool search --onlyvisible --name '^AMVO Setup$' >/dev/null 2>&1; }
focus_in_window() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$(xdotool search --onlyvisible --name '^AMVO Setup$' | head -n1)" ]; }

run_on_screen() {
  echo "demo: the setup window opens on $DISPLAY (prefix $prefix)"
  status=0
  "$medium/setup" || status=$?
}

run_headless() {
  display_start || { echo "demo: Xvfb did not start" >&2; exit 1; }
  pids+=("$DISPLAY_PID")
  echo "demo: no display; running on a virtual one ($DISPLAY), accepting the proposed directory"
  export PROGMAN_IDLE_SECONDS=2   # Program Manager's stand-in leaves soon after the demo
  "$medium/setup" &
  local setup=$!
  pids+=("$setup")
  poll window_up || { echo "demo: the setup window did not appear" >&2; exit 1; }
  poll focus_in_window || { echo "demo: the setup window never got the focus" >&2; exit 1; }
  "$import" -window root "$out/screenshot.png"
  echo "demo: screenshot of the window: $out/screenshot.png"
  xdotool key Return
  poll bash -c "! kill -0 $setup 2>/dev/null" || { echo "demo: the program did not end" >&2; exit 1; }
  status=0
  wait "$setup" || status=$?
}

if display_works; then run_on_screen; else run_headless; fi

echo "demo: the program ended with exit code $status"
echo
echo "Installed under $prefix/drive_c (drive C:):"
(cd "$prefix/drive_c" && find . -type f -printf '  C:\\%P  (%s bytes)\n' | tr '/' '\\' | sort) || true
if [ -f "$prefix/system.reg" ]; then
  echo
  echo "Registry ($prefix/system.reg), the install record and the document type:"
  # The store is in code page 1252; show the keys of the product and of its document type.
  iconv -f CP1252 -t UTF-8 "$prefix/system.reg" | tr -d '\r' |
    awk '/^\[/ {keep = tolower($0) ~ /amvo|\.amk/} keep && NF {print "  " $0}' || true
fi
if [ -x "$medium/progman" ]; then
  echo
  echo "Program Manager groups:"
  "$medium/progman" --prefix "$prefix" --list | sed 's/^/  /' || true
  # The stand-in writes the desktop's files once the registration is done; it leaves soon after.
  for _ in $(seq 1 50); do [ -e "$XDG_DATA_HOME/mime/packages" ] && break; sleep 0.1; done
  if [ -d "$XDG_DATA_HOME/applications/amvo-setup" ]; then
    echo
    echo "Desktop entries and document types (under $XDG_DATA_HOME):"
    (cd "$XDG_DATA_HOME" && find applications/amvo-setup mime/packages icons \( -type f -name 'amvo-setup*' \) -o \
      \( -type f -path 'applications/amvo-setup/*' \) 2>/dev/null | sort | sed 's/^/  /') || true
    for entry in "$XDG_DATA_HOME"/applications/amvo-setup/*/*.desktop; do
      echo "  $entry:"
      sed 's/^/    /' "$entry"
    done
  fi
fi
