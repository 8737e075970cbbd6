# Helpers of the end-to-end cases: a display of their own, the setup program started from a copy of the
# medium in a prefix of its own, and bounded waits, so that no case can hang.
# Every process a case starts is recorded and ended by its id when the case ends.

set -euo pipefail

: "${E2E_MEDIUM:?the folder of the built sample medium}"
: "${E2E_ARTEFACTS:?the folder for screenshots}"
: "${E2E_CONTENT:?the folder of the sample content}"
IMPORT=/usr/bin/import   # imagemagick's; /usr/local/bin may hold another "convert"

# shellcheck source=../../scripts/lib/display.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/display.sh"
POLL_SECONDS=${E2E_WAIT_SECONDS:-20}   # the bound of every wait (poll)
CASE_NAME=${CASE_NAME:-case}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/amvo-e2e.XXXXXX")
PREFIX=$WORK/prefix
MEDIUM=$WORK/medium
HELP_LOG=$WORK/help.log
# The desktop's files the Program Manager stand-in writes never go to the user's: ctest names a folder of
# the build, a case run by hand uses its own.
export XDG_DATA_HOME=${XDG_DATA_HOME:-$WORK/data}
PIDS=()
rm -f "$E2E_ARTEFACTS/$CASE_NAME"-*.png
SETUP_PID=
SETUP_STATUS=

fail() {
  echo "FAIL [$CASE_NAME]: $*" >&2
  shot "failure" || true
  exit 1
}

# A process of ours still running: the shell reaps its background jobs as they end, and a reaped job's
# number may already be another program's (the system reuses them), which must never get our signal.
ours() { [ "$(ps -o ppid= -p "$1" 2>/dev/null | tr -d ' ')" = "$$" ]; }

cleanup() {
  local pid
  for pid in ${SETUP_PID:+$SETUP_PID} "${PIDS[@]}"; do
    if ours "$pid"; then kill "$pid" 2>/dev/null || true; fi
  done
  for pid in ${SETUP_PID:+$SETUP_PID} "${PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  # Program Manager's stand-in leaves by itself once its prefix is gone; the desktop's tools it started
  # may still be writing below data/ for a moment.
  local try
  for try in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$WORK" 2>/dev/null && break
    sleep 0.2
  done
  [ ! -e "$WORK" ] || rm -rf "$WORK"
}
trap cleanup EXIT

# A display of our own, ended with the case.
start_display() {
  display_start || fail "Xvfb did not start"
  PIDS+=("$DISPLAY_PID")
}

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# A window manager, for the title bar's close button and Alt+F4.
start_wm() {
  openbox --sm-disable >/dev/null 2>&1 &
  PIDS+=($!)
  poll wm_running || fail "the window manager did not start"
}

# A copy of the medium, so that a case may take a packed file away; the prefix is made by the program,
# as on a user's first run.
prepare() {
  cp -r "$E2E_MEDIUM" "$MEDIUM"
  cat >"$WORK/viewer" <<VIEWER
#!/bin/sh
printf '%s\n' "\$@" >"$HELP_LOG"
VIEWER
  chmod +x "$WORK/viewer"
}

start_setup() {
  SETUP_PREFIX=$PREFIX SETUP_HELP_VIEWER=$WORK/viewer PROGMAN_IDLE_SECONDS=3 "$MEDIUM/setup" \
    >"$WORK/setup.out" 2>&1 &
  SETUP_PID=$!
  MAIN=$(wait_window '^AMVO Setup$')
}

# The id of a window whose name matches, once it is mapped; fails after the bound.
window_shown() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 | grep .; }
no_window() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }

wait_window() {
  poll window_shown "$1" || fail "no window named '$1'"
}

wait_no_window() {
  poll no_window "$1" || fail "window '$1' still there"
}

# Waits until the focus is in the window (the program gives it; a window manager may take a moment).
focused_on() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

wait_focus() {
  poll focused_on "$1" || fail "the focus never reached window $1"
}

# Waits for the program to end; SETUP_STATUS holds its exit code.
still_running() { kill -0 "$SETUP_PID" 2>/dev/null; }
ended() { ! still_running; }

wait_exit() {
  poll ended || fail "the program did not end"
  SETUP_STATUS=0
  wait "$SETUP_PID" || SETUP_STATUS=$?
  SETUP_PID=
}

# Keys as a person presses them, to whichever window has the focus.
keys() { xdotool key --delay 40 "$@"; }
type_text() { xdotool type --delay 40 -- "$1"; }

# A screenshot of the whole display, kept as an artefact of the case; a case never fails for want of one.
shot() {
  mkdir -p "$E2E_ARTEFACTS"
  if [ -n "${DISPLAY:-}" ] && [ -x "$IMPORT" ]; then
    "$IMPORT" -window root "$E2E_ARTEFACTS/$CASE_NAME-$1.png" 2>/dev/null || true
  fi
}

# Absolute position of a window's outer frame: its top-level ancestor below the root.
frame_origin() {
  local id=$1 parent root
  root=$(xwininfo -root | awk '/Window id:/ {print $4}')
  for ((;;)); do
    parent=$(xwininfo -tree -id "$id" | awk '/Parent window id:/ {print $4}')
    [ "$parent" = "$root" ] && break
    id=$parent
  done
  xwininfo -id "$id" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x "," y}'
}

# The whole text of a message box, as the box tells it in its _SETUP_BOX_TEXT property (UTF-8).
box_text() {
  LC_ALL=C.UTF-8 xprop -id "$1" -notype _SETUP_BOX_TEXT | sed -n 's/^_SETUP_BOX_TEXT = "\(.*\)"$/\1/p'
}

frame_at() { [ "$(frame_origin "$1")" = "$2" ]; }
client_size_is() { [ "$(client_geometry "$1" | cut -d' ' -f2)" = "$2" ]; }
client_width_is() { [ "$(client_geometry "$1" | cut -d' ' -f2 | cut -dx -f1)" = "$2" ]; }
maximised() { xprop -id "$1" _NET_WM_STATE | grep -q '_NET_WM_STATE_MAXIMIZED_VERT.*_NET_WM_STATE_MAXIMIZED_HORZ\|_NET_WM_STATE_MAXIMIZED_HORZ.*_NET_WM_STATE_MAXIMIZED_VERT'; }

client_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x "," y " " w "x" h}'
}

# Every installed file equals its sample content, byte for byte.
check_installed() {
  local dir=$1 f n=0
  [ -d "$dir" ] || fail "nothing installed in $dir"
  while IFS= read -r -d '' f; do
    cmp -s "$E2E_CONTENT/$f" "$dir/$f" || fail "$dir/$f differs from its sample"
    n=$((n + 1))
  done < <(cd "$E2E_CONTENT" && find . -type f -print0)
  [ "$n" -eq 17 ] || fail "$n sample files checked, 17 expected"
}

# The files under drive C:, apart from the empty Program Files folder the prefix starts with.
drive_c_files() { (cd "$PREFIX/drive_c" && find . -mindepth 1 ! -path './Program Files' | sort); }

expect_eq() { [ "$1" = "$2" ] || fail "$3: got '$1', expected '$2'"; }
