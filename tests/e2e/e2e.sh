#!/usr/bin/env bash
# End-to-end cases of the setup program: the real program from a copy of the medium, on a display of its
# own, driven with xdotool as a person drives it.   e2e.sh CASE
CASE_NAME=${1:?usage: e2e.sh CASE}
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

# The window: caption, place, client size, fixed size and the icon.
case_window() {
  start_display
  prepare
  start_setup
  expect_eq "$(xdotool getwindowname "$MAIN")" "AMVO Setup" "caption"
  # The class names the program, not the toolkit: a task bar groups by it and a desktop entry matches it.
  expect_eq "$(xprop -id "$MAIN" -notype WM_CLASS)" 'WM_CLASS = "amvo-setup", "Amvo-setup"' "window class"
  expect_eq "$(client_geometry "$MAIN")" "200,96 361x256" "client area without a window manager"
  local hints
  hints=$(xprop -id "$MAIN" WM_NORMAL_HINTS)
  grep -q 'program specified minimum size: 361 by 256' <<<"$hints" || fail "minimum size: $hints"
  # Open above, so that a window manager offers to maximise it; the window itself refuses any other size.
  ! grep -q 'maximum size' <<<"$hints" || fail "a maximum size keeps window managers from maximising: $hints"
  xdotool windowsize "$MAIN" 500 400
  poll client_size_is "$MAIN" 361x256 || fail "resized to $(client_geometry "$MAIN")"
  # _NET_WM_ICON: width, height, then the pixels, for each picture: 32 x 32 then 16 x 16.
  local icon
  icon=$(xprop -id "$MAIN" -notype 32c _NET_WM_ICON | tr -d ' ' | cut -d= -f2)
  [[ $icon == 32,32,* ]] || fail "no 32 x 32 icon: ${icon:0:40}"
  local second=$((2 + 32 * 32))
  expect_eq "$(cut -d, -f$((second + 1)),$((second + 2)) <<<"$icon")" "16,16" "second icon's size"
  wait_focus "$MAIN"
  shot window
  keys Escape
  wait_exit
  expect_eq "$SETUP_STATUS" 0 "exit code"
}

# Under a desktop's Xft.dpi of 144 and 192 the window and its logo scale with the display, the corner
# staying at 200, 96; the controls' places are checked in the FLTK backend's own tests.
case_dpi() {
  start_display
  prepare
  local dpi want
  for dpi in 144 192; do
    xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$dpi"
    want="200,96 $(((361 * dpi + 48) / 96))x$(((256 * dpi + 48) / 96))"
    start_setup
    expect_eq "$(client_geometry "$MAIN")" "$want" "client area at $dpi dots per inch"
    wait_focus "$MAIN"
    shot "$dpi"
    keys Escape
    wait_exit
    expect_eq "$SETUP_STATUS" 0 "exit code at $dpi dots per inch"
  done
}

# With a window manager the window's outer corner is at 200, 96, as Windows places it.
case_window_managed() {
  start_display
  start_wm
  prepare
  start_setup
  poll frame_at "$MAIN" 200,96 || true
  expect_eq "$(frame_origin "$MAIN")" "200,96" "frame origin under a window manager"
  expect_eq "$(client_geometry "$MAIN" | cut -d' ' -f2)" "361x256" "client size under a window manager"
  shot managed
  keys Escape
  wait_exit
  expect_eq "$SETUP_STATUS" 0 "exit code"
}

# The title bar under a window manager: system menu, minimise, maximise and close, as on Windows, and a
# single border: a resize is refused, maximising fills the screen with the controls in their places, and
# restoring gives the window back its size and place.
case_title_bar() {
  start_display
  start_wm
  prepare
  start_setup
  wait_focus "$MAIN"
  local motif actions
  # _MOTIF_WM_HINTS: flags (functions and decorations), functions, decorations.
  motif=$(xprop -id "$MAIN" -notype 32c _MOTIF_WM_HINTS | cut -d= -f2 | tr -d ' ')
  IFS=, read -r flags functions decorations _ <<<"$motif"
  (( (flags & 3) == 3 )) || fail "_MOTIF_WM_HINTS flags: $motif"
  (( (functions & 1) == 0 && (functions & 62) == 62 )) || fail "functions (resize, move, minimise, maximise, close): $motif"
  (( (decorations & 1) == 0 && (decorations & 122) == 122 )) || fail "decorations (border, title, menu, minimise, maximise): $motif"
  (( (decorations & 4) == 0 )) || fail "resize handles on a single border: $motif"
  actions=$(xprop -id "$MAIN" _NET_WM_ALLOWED_ACTIONS)
  for action in MAXIMIZE_HORZ MAXIMIZE_VERT MINIMIZE CLOSE MOVE; do
    grep -q "_NET_WM_ACTION_$action" <<<"$actions" || fail "no $action among $actions"
  done
  poll frame_at "$MAIN" 200,96 || true
  xdotool windowsize "$MAIN" 500 400
  poll client_size_is "$MAIN" 361x256 || fail "resized to $(client_geometry "$MAIN")"
  # The window manager maximises on a double click on the title.
  local origin x y
  origin=$(frame_origin "$MAIN")
  read -r x y < <(awk -F, '{print $1 + 180, $2 + 8}' <<<"$origin")
  xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
  poll maximised "$MAIN" || fail "not maximised: $(xprop -id "$MAIN" _NET_WM_STATE)"
  poll client_width_is "$MAIN" 1024 || fail "maximised to $(client_geometry "$MAIN")"
  shot maximised
  expect_eq "$(client_geometry "$MAIN" | cut -d, -f1)" 0 "left edge when maximised"
  xdotool mousemove 512 8 click --repeat 2 --delay 80 1
  poll client_size_is "$MAIN" 361x256 || fail "restored to $(client_geometry "$MAIN")"
  poll frame_at "$MAIN" 200,96 || fail "restored at $(frame_origin "$MAIN")"
  still_running || fail "the program ended"
  keys Escape
  wait_exit
  expect_eq "$SETUP_STATUS" 0 "exit code"
  expect_eq "$(drive_c_files)" "" "files under C:"
}

# Enter accepts the proposed directory: the medium is installed, the program ends with 0.
case_enter_installs() {
  start_display
  prepare
  start_setup
  wait_focus "$MAIN"
  shot proposed
  keys Return
  wait_exit
  expect_eq "$SETUP_STATUS" 0 "exit code"
  check_installed "$PREFIX/drive_c/Program Files/AMVO"
  grep -q '"InstallDir"="C:\\\\Program Files\\\\AMVO"' "$PREFIX/system.reg" || fail "no install record"
}

# Typing replaces the proposed text (it is selected), and Alt+D starts.
case_typing_replaces() {
  start_display
  prepare
  start_setup
  wait_focus "$MAIN"
  type_text 'C:\Cartes'
  shot typed
  keys alt+d
  wait_exit
  expect_eq "$SETUP_STATUS" 0 "exit code"
  check_installed "$PREFIX/drive_c/Cartes"
  [ ! -e "$PREFIX/drive_c/Program Files/AMVO" ] || fail "the proposed directory was used"
}

# Esc ends the program at once; nothing is installed.
case_escape() {
  start_display
  prepare
  start_setup
  wait_focus "$MAIN"
  keys Escape
  wait_exit
  expect_eq "$SETUP_STATUS" 0 "exit code"
  expect_eq "$(drive_c_files)" "" "files under C:"
}

# Esc and Enter pressed together: Esc closes, and the Enter queued behind it reaches nothing. Many rounds,
# since the two keys may arrive in one read of the display or in two.
case_escape_then_enter() {
  start_display
  prepare
  local round
  for round in $(seq 1 12); do
    start_setup
    wait_focus "$MAIN"
    xdotool key --delay 0 Escape Return
    wait_exit
    expect_eq "$SETUP_STATUS" 0 "exit code in round $round"
    expect_eq "$(drive_c_files)" "" "files under C: in round $round"
    [ ! -e "$PREFIX/system.reg" ] || ! grep -qi 'amvo' "$PREFIX/system.reg" || fail "registered in round $round"
  done
}

# An empty field: a box captioned "AMVO", the window stays; once the box is dismissed, typing goes straight
# into the field again and Enter installs there.
case_empty_field() {
  start_display
  prepare
  start_setup
  wait_focus "$MAIN"
  keys BackSpace Return
  local box
  box=$(wait_window '^AMVO$')
  wait_focus "$box"
  expect_eq "$(box_text "$box")" "Aucun nom de répertoire." "the box's text"
  shot box
  still_running || fail "the program ended on an empty field"
  expect_eq "$(xdotool search --onlyvisible --name '^AMVO Setup$' | head -n1)" "$MAIN" "setup window after the box"
  expect_eq "$(drive_c_files)" "" "files under C: after the box"
  keys Return
  wait_no_window '^AMVO$'
  wait_focus "$MAIN"
  type_text 'C:\Apres'
  keys Return
  wait_exit
  expect_eq "$SETUP_STATUS" 0 "exit code"
  check_installed "$PREFIX/drive_c/Apres"
}

# While the box is up the setup window takes no input: a click on its Cancel button does nothing.
case_box_is_modal() {
  start_display
  prepare
  start_setup
  wait_focus "$MAIN"
  keys BackSpace Return
  local box x y
  box=$(wait_window '^AMVO$')
  read -r x y < <(client_geometry "$MAIN" | awk -F'[, x]' '{print $1 + 136 + 44, $2 + 212 + 12}')
  xdotool mousemove "$x" "$y" click 1
  sleep 0.5
  still_running || fail "the setup window took a click while the box was up"
  expect_eq "$(xdotool search --onlyvisible --name '^AMVO$' | head -n1)" "$box" "the box after the click"
  keys Escape
  wait_no_window '^AMVO$'
  wait_focus "$MAIN"
  xdotool mousemove "$x" "$y" click 1
  wait_exit
  expect_eq "$SETUP_STATUS" 0 "exit code"
}

# Alt+A opens help on the packed help file of the medium at context 21; the window stays.
case_help() {
  start_display
  prepare
  start_setup
  wait_focus "$MAIN"
  keys alt+a
  poll test -s "$HELP_LOG" || true
  expect_eq "$(cat "$HELP_LOG" 2>/dev/null)" "$MEDIUM/amvo.hl_"$'\n'"21" "help viewer arguments"
  still_running || fail "the program ended after help"
  keys Escape
  wait_exit
  expect_eq "$SETUP_STATUS" 0 "exit code"
}

# Tab walks to the buttons; on a focused button its letter alone presses it, Enter presses it too.
case_button_keys() {
  start_display
  prepare
  start_setup
  wait_focus "$MAIN"
  keys Tab a
  poll test -s "$HELP_LOG" || true
  [ -s "$HELP_LOG" ] || fail "the letter alone on a focused button did nothing"
  # Focus on Start; two more Tabs reach Help, Shift+Tab comes back to Cancel; Enter presses Cancel.
  keys Tab Tab shift+Tab
  shot cancel-focused
  keys Return
  wait_exit
  expect_eq "$SETUP_STATUS" 0 "exit code"
  expect_eq "$(drive_c_files)" "" "files under C:"
}

# A packed file missing from the medium: one box, then the program ends with 0.
case_missing_packed_file() {
  start_display
  prepare
  rm "$MEDIUM/amvo.ex_"
  start_setup
  wait_focus "$MAIN"
  keys Return
  local box
  box=$(wait_window '^AMVO$')
  wait_focus "$box"
  expect_eq "$(box_text "$box")" "amvo.ex_ Fichier non trouvé." "the box's text"
  shot missing
  keys Return
  wait_exit
  expect_eq "$SETUP_STATUS" 0 "exit code"
  local dir="$PREFIX/drive_c/Program Files/AMVO"
  cmp -s "$E2E_CONTENT/startup.dat" "$dir/startup.dat" || fail "the file before the missing one"
  [ ! -e "$dir/amvo.exe" ] && [ ! -e "$dir/amvo.hlp" ] || fail "files after the missing one"
}

# The title bar's close button ends the program with 0 and installs nothing.
case_close_button() {
  start_display
  start_wm
  prepare
  start_setup
  wait_focus "$MAIN"
  # The close button is the right-most of the title bar: click just inside the frame's top right corner.
  local origin x y
  origin=$(frame_origin "$MAIN")
  read -r x y < <(xwininfo -id "$MAIN" | awk -v o="$origin" '
    /Absolute upper-left X:/ {cx=$4} /Absolute upper-left Y:/ {cy=$4} /Width:/ {w=$2}
    END {split(o, f, ","); print cx + w - 10, f[2] + (cy - f[2]) / 2}')
  shot before-close
  xdotool mousemove "$x" "$y" click 1
  wait_exit
  expect_eq "$SETUP_STATUS" 0 "exit code"
  expect_eq "$(drive_c_files)" "" "files under C:"
}

# Alt+F4 under a window manager ends the program with 0.
case_alt_f4() {
  start_display
  start_wm
  prepare
  start_setup
  wait_focus "$MAIN"
  keys alt+F4
  wait_exit
  expect_eq "$SETUP_STATUS" 0 "exit code"
  expect_eq "$(drive_c_files)" "" "files under C:"
}

declare -F "case_$CASE_NAME" >/dev/null || { echo "no case '$CASE_NAME'" >&2; exit 2; }
"case_$CASE_NAME"
echo "ok [$CASE_NAME]"
