# The bounded wait and the virtual display of every script that needs a display of its own.
# Sourced (". scripts/lib/display.sh") by POSIX sh and bash scripts alike, so it is plain POSIX sh.
#
#   poll_within SECONDS COMMAND...  runs COMMAND every tenth of a second until it succeeds; status 1 once
#                                   SECONDS have passed, so no wait can hang
#   poll COMMAND...                 the same within POLL_SECONDS (default 20)
#   display_start                   starts Xvfb on a free display (Xvfb picks the number itself, so runs in
#                                   parallel never meet) and exports DISPLAY; DISPLAY_PID is its process.
#                                   Status 1, with nothing left running, when it does not start in time
#   display_stop                    ends that Xvfb, once the caller is done with it

poll_within() {
  _poll_tenths=$(($1 * 10))
  shift
  while [ "$_poll_tenths" -gt 0 ]; do
    "$@" && return 0
    sleep 0.1
    _poll_tenths=$((_poll_tenths - 1))
  done
  return 1
}

poll() { poll_within "${POLL_SECONDS:-20}" "$@"; }

_display_ready() { [ -s "$_display_file" ]; }

display_start() {
  _display_file=$(mktemp "${TMPDIR:-/tmp}/display.XXXXXX") || return 1
  # -noreset: the server stays up when its last client leaves, between two programs of one run.
  Xvfb -noreset -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$_display_file" >/dev/null 2>&1 &
  DISPLAY_PID=$!
  if ! poll_within "${DISPLAY_START_SECONDS:-20}" _display_ready; then
    rm -f "$_display_file"
    display_stop
    return 1
  fi
  DISPLAY=":$(head -n1 "$_display_file")"
  export DISPLAY
  rm -f "$_display_file"
}

display_stop() {
  if [ -n "${DISPLAY_PID:-}" ]; then
    kill "$DISPLAY_PID" 2>/dev/null || true
    wait "$DISPLAY_PID" 2>/dev/null || true
    DISPLAY_PID=
  fi
}
