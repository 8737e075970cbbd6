#!/usr/bin/env bash
# End to end under Wine: INSTALL.EXE started from its medium folder on a display of its own, driven with
# xdotool as a person would. Wine's +msgbox channel is the witness of every message box's text; the box's
# caption is read from its X window; the files are compared with the packed files expanded by lzpack.
#
#   e2e-wine.sh prepare TEMPLATE VERSION
#       makes the Wine prefix every scenario starts from, reporting the Windows VERSION (winxp, win7,
#       win10): Windows XP as 32-bit Windows, the others as 64-bit Windows, where the 32-bit program
#       meets the registry's 32-bit view and "Program Files (x86)"
#   e2e-wine.sh SCENARIO TEMPLATE MEDIUM MANIFEST LZPACK PROGMAN OUTDIR
#       runs one scenario in a copy of TEMPLATE; screenshots and logs stay in OUTDIR, the copy only when
#       the scenario failed. PROGMAN is the Program Manager of the Windows tests (PROGMAN.EXE), which
#       serves the scenarios that need one
#
# From the environment: E2E_PROBE, the witness inside Wine (tests/e2e-wine/Probe.cpp); E2E_PLANT, the
# DLL the scenario planted-dll leaves beside the program; E2E_LOCPATH, the folder of the locales the code
# page scenarios run in (ru_RU.UTF-8 and ja_JP.UTF-8, which give Wine the ANSI code pages 1251 and 932).
set -uo pipefail
# shellcheck source=../../scripts/lib/display.sh
. "$(dirname "$0")/../../scripts/lib/display.sh"

# Debian's wine runs the 32-bit program with wine32, and 64-bit Wine programs with wine64.
wine=$(command -v wine || echo /usr/lib/wine/wine)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"

if [ "${1:-}" = prepare ]; then
  [ $# -eq 3 ] || { echo "usage: e2e-wine.sh prepare TEMPLATE VERSION" >&2; exit 2; }
  template=$2 version=$3
  case $version in
    winxp) arch=win32 number=5.1.2600 ;;
    win7) arch=win64 number=6.1.7601 ;;
    win10) arch=win64 number=10.0. ;;
    *) echo "prepare: unknown Windows version $version" >&2; exit 2 ;;
  esac
  rm -rf "$template"
  mkdir -p "$template"
  export WINEPREFIX=$template WINEDEBUG=-all
  WINEARCH=$arch "$wine" wineboot -i >/dev/null 2>&1
  # What winecfg /v sets: the version every program of the prefix is told.
  "$wine" reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d "$version" /f >/dev/null 2>&1
  "$wineserver" -w
  [ -f "$template/system.reg" ] || { echo "prepare: no prefix made in $template" >&2; exit 1; }
  grep -q "^#arch=$arch" "$template/system.reg" || { echo "prepare: $template is not a $arch prefix" >&2; exit 1; }
  # The version as a 32-bit program sees it (SysWOW64 holds the 32-bit programs of 64-bit Windows).
  cmd='C:\windows\system32\cmd.exe'
  [ "$arch" = win64 ] && cmd='C:\windows\syswow64\cmd.exe'
  ver=$("$wine" "$cmd" /c ver 2>/dev/null | tr -d '\r\n')
  "$wineserver" -w
  case $ver in
    *"Windows $number"*) echo "prepare: $arch prefix, $ver" ;;
    *) echo "prepare: Wine reports [$ver], not Windows $number" >&2; exit 1 ;;
  esac
  exit 0
fi

[ $# -eq 7 ] || { echo "usage: e2e-wine.sh SCENARIO TEMPLATE MEDIUM MANIFEST LZPACK PROGMAN OUTDIR" >&2; exit 2; }
scenario=$1 template=$2 medium=$3 manifest=$4 lzpack=$5 progman=$6 out=$7

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
note() { echo "-- $*"; }

rm -rf "$out"
mkdir -p "$out"
prefix=$out/prefix
cp -a "$template" "$prefix"
export WINEPREFIX=$prefix

# The twin scenario's second prefix, made from the same template.
twin=$out/twin

# The prefix copies (hundreds of megabytes) go with a scenario that passed; one that failed keeps them beside
# its screenshots and logs, for a person to look at, until the scenario runs again.
cleanup() {
  local status=$?
  WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null
  [ ! -d "$twin" ] || WINEPREFIX=$twin "$wineserver" -k 2>/dev/null
  display_stop
  wait 2>/dev/null
  if [ "$status" -eq 0 ]; then
    rm -rf "$prefix" "$twin"
  else
    echo "the scenario's Wine prefix is kept in $prefix" >&2
    [ ! -d "$twin" ] || echo "the twin's Wine prefix is kept in $twin" >&2
  fi
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number itself, so parallel scenarios never meet.
display_start || { echo "Xvfb did not start" >&2; exit 1; }

# Wine's names for the Unix paths of this run.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

shot() { import -window root "$out/$1.png" 2>/dev/null || true; }

# The X window of a top-level window whose title is exactly $1; empty when none shows within $2 seconds.
window_id() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 | grep .; }
find_window() { poll_within "${2:-20}" window_id "$1"; }
gone() { [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ]; }

# Keys to the window titled $1, as a user who has clicked into it types them. Without a window manager
# nobody moves the X focus, so the test does.
keys_to() {
  local title=$1 id
  shift
  id=$(find_window "$title") || true
  [ -n "$id" ] || { fail "no window \"$title\" to type into"; return 1; }
  xdotool windowfocus --sync "$id" 2>/dev/null
  xdotool "$@"
}

# Dismisses the box titled $1 with Enter. A program Wine starts meanwhile (its progman.exe) may take the
# X focus back before the key arrives, so the box is focused and pressed again until it goes, a few times.
dismiss() {
  local title=$1 i
  for i in 1 2 3 4 5; do
    keys_to "$title" key Return || return 1
    poll_within 2 gone "$title" && return 0
  done
  fail "the box \"$title\" did not close"
  return 1
}

# Program Manager for the scenario: it records what it is sent in progman.rec and serves until the
# scenario's Wine is ended (its idle time is longer than any scenario).
start_progman() {
  local ready=$out/progman.ready
  AMVO_PROGMAN_RECORD=$(winpath "$out/progman.rec") AMVO_PROGMAN_READY=$(winpath "$ready") \
    AMVO_PROGMAN_IDLE_MS=3600000 WINEDEBUG=-all "$wine" "$progman" >"$out/progman.out" 2>&1 &
  poll_within 30 test -f "$ready" && return 0
  echo "the Program Manager of the tests did not start" >&2
  exit 1
}

# What Program Manager was sent: the data of every execute in its record, each up to its terminating
# zero, one after the other. An entry of the record is a kind byte ('X', 88, for an execute), the count
# as 4 bytes little-endian, then the bytes.
sent_to_progman() {
  local record=$out/progman.rec offset length
  [ -f "$record" ] || return 0
  od -An -v -tu1 "$record" | awk '
    { for (i = 1; i <= NF; i++) b[n++] = $i }
    END {
      for (p = 0; p + 5 <= n; p = start + size) {
        size = b[p + 1] + 256 * b[p + 2] + 65536 * b[p + 3] + 16777216 * b[p + 4]
        start = p + 5
        if (start + size > n) break
        if (b[p] != 88) continue
        len = 0
        while (len < size && b[start + len] != 0) len++
        print start, len
      }
    }' | while read -r offset length; do
    tail -c +$((offset + 1)) "$record" | head -c "$length"
  done
}

program=
start_program() {
  (cd "$medium" && WINEDEBUG=+msgbox exec "$wine" INSTALL.EXE) >"$out/install.out" 2>"$out/install.err" &
  program=$!
  main=$(find_window "AMVO Setup" 30)
  [ -n "$main" ] || { shot no-window; echo "the setup window did not appear" >&2; exit 1; }
  sleep 0.3  # the first paint
  shot window
}

# Waits (bounded) for the program to end and checks its exit code.
ended() { ! kill -0 "$program" 2>/dev/null; }

expect_exit_zero() {
  if ! poll_within 30 ended; then
    shot still-running
    fail "the program did not end"
    return
  fi
  wait "$program"
  local code=$?
  [ "$code" -eq 0 ] || fail "exit code $code, not 0"
}

# Every text a message box showed, in order, as Wine's +msgbox channel printed it.
boxes() { grep -a 'msgbox:MSGBOX_OnInit' "$out/install.err" | sed 's/.*MSGBOX_OnInit //'; }

expect_boxes() {
  local want=$1 got
  got=$(boxes)
  [ "$got" = "$want" ] || fail "message boxes: expected [$want], saw [$got]"
}

drive_c=$prefix/drive_c
# The Program Files folder of a 32-bit program: on 64-bit Windows, its own.
if grep -q '^#arch=win32' "$prefix/system.reg"; then
  win64=0 program_files='Program Files'
else
  win64=1 program_files='Program Files (x86)'
fi
proposed="$drive_c/$program_files/AMVO"
proposed_win="C:\\$program_files\\AMVO"

# A value of the registry as reg prints it ("REG_SZ    data"), read in the 32-bit view (/reg:32), the
# one the 32-bit program and the 32-bit application read and write; with /reg:64, the other view.
reg_value() {
  "$wine" reg query "$1" /v "$2" "${3:-/reg:32}" 2>/dev/null | tr -d '\r' | grep -a "^ *$2 " |
    sed -E "s/^ *$2 +//; s/ +/ /"
}

# The install record of a run that installed into $1, in the program's view only.
expect_record() {
  local got
  got=$(reg_value 'HKLM\Software\Amvo\Amvo' InstallDir)
  [ "$got" = "REG_SZ $1" ] || fail "install record: InstallDir [$got], not [REG_SZ $1]"
  if [ "$win64" = 1 ]; then
    got=$(reg_value 'HKLM\Software\Amvo\Amvo' InstallDir /reg:64)
    [ -z "$got" ] || fail "the install record is in the 64-bit view too: [$got]"
  fi
}

expect_no_record() {
  local got
  got=$(reg_value 'HKLM\Software\Amvo\Amvo' InstallDir)
  [ -z "$got" ] || fail "an install record was written: [$got]"
}

# Every file of the manifest in $1, each equal to its packed file expanded by lzpack; no temporary left.
expect_installed() {
  local dir=$1 packed target n=0
  mkdir -p "$out/expanded"
  while IFS='|' read -r packed target; do
    [ -n "$packed" ] || continue
    n=$((n + 1))
    if ! "$lzpack" -x "$medium/$packed" "$out/expanded/$packed"; then
      fail "lzpack could not expand $packed"
    elif [ ! -f "$dir/$target" ]; then
      fail "$target not installed"
    elif ! cmp -s "$out/expanded/$packed" "$dir/$target"; then
      fail "$target differs from $packed expanded"
    fi
  done <"$manifest"
  [ "$n" -eq 17 ] || fail "manifest of $n files, not 17"
  [ ! -e "$dir/temp.\$\$\$" ] || fail "temp.\$\$\$ left in $dir"
}

expect_group_request() {
  local dir=$1
  local want="[CreateGroup(AMVO)][AddItem(\"$dir\\amvo.exe\",\"AMVO 6\")][Reload(AMVO)][ShowGroup(AMVO,1)]"$'\r\n'
  [ "$(sent_to_progman; echo x)" = "${want}x" ] || fail "Program Manager was sent [$(sent_to_progman)], not [$want]"
}

expect_nothing_installed() {
  [ ! -e "$proposed" ] || fail "something was installed: $proposed exists"
  [ "$(sent_to_progman; echo x)" = x ] || fail "a group was requested"
}

# The witness inside Wine: code pages, window texts and registry values as the system keeps them (UTF-8).
probe() { WINEDEBUG=-all "$wine" "${E2E_PROBE:?}" "$@" 2>/dev/null | tr -d '\r'; }

# The controls of the setup window, "CLASS|TEXT" a line, without the logo (a Static with no text).
window_texts() { probe texts "AMVO Setup" | grep -av '^Static|$'; }

expect_texts() {
  local want got
  want=$(printf '%s\n' "$@")
  got=$(window_texts)
  [ "$got" = "$want" ] || fail "the window's texts: expected [$want], saw [$got]"
}

field_is() { [ "$(window_texts | grep -a '^Edit|')" = "Edit|$1" ]; }

# Types $1 in place of the field's text, any character whatever the keyboard (the probe posts the
# characters as the keyboard driver would), then waits until the field shows $2 (default: $1).
type_in_field() {
  probe type "AMVO Setup" "$1" || { fail "no field to type into"; return 1; }
  poll_within 5 field_is "${2:-$1}" && return 0
  fail "the field shows [$(window_texts | grep -a '^Edit|')], not [Edit|${2:-$1}]"
  return 1
}

# A string value of the install record as the system keeps it, in UTF-8, in the program's view.
expect_record_value() {
  local got
  got=$(probe value 'Software\Amvo\Amvo' "$1")
  [ "$got" = "$2" ] || fail "install record: $1 is [$got], not [$2]"
}

# The centre of the X window of $1 (Wine's client area, below the caption Wine draws itself).
centre_of() {
  xdotool getwindowgeometry "$1" | awk '/Position/ {split($2, p, ","); x = p[1]; y = p[2]}
    /Geometry/ {split($2, g, "x"); printf "%d %d\n", x + g[1] / 2, y + g[2] / 2}'
}

case $scenario in
  install)
    # Enter in the proposed directory installs there, asks for the group and ends with 0.
    start_progman
    start_program
    keys_to "AMVO Setup" key Return
    expect_exit_zero
    shot after
    expect_installed "$proposed"
    expect_group_request "$proposed_win"
    expect_record "$proposed_win"
    expect_boxes ""
    ;;
  escape)
    start_progman
    start_program
    keys_to "AMVO Setup" key Escape
    expect_exit_zero
    expect_nothing_installed
    expect_no_record
    expect_boxes ""
    ;;
  altf4)
    start_progman
    start_program
    keys_to "AMVO Setup" key alt+F4
    expect_exit_zero
    expect_nothing_installed
    expect_boxes ""
    ;;
  tab-cancel)
    # Tab goes from the field to Start, then to Cancel; Enter presses the button that has the focus.
    start_progman
    start_program
    keys_to "AMVO Setup" key Tab Tab Return
    expect_exit_zero
    expect_nothing_installed
    expect_boxes ""
    ;;
  empty-field)
    # An empty field is reported under "AMVO"; the focus comes back to the field, so the user types a
    # directory straight in and starts with Alt+D.
    start_progman
    start_program
    keys_to "AMVO Setup" key BackSpace Return
    box=$(find_window AMVO)
    if [ -z "$box" ]; then
      fail "no box with the caption AMVO"
    else
      shot empty-field-box
      expect_boxes 'L"Aucun nom de r\00e9pertoire."'
      dismiss AMVO
      keys_to "AMVO Setup" type --delay 30 'C:\Autre dossier'
      shot typed
      keys_to "AMVO Setup" key alt+d
    fi
    expect_exit_zero
    expect_installed "$drive_c/Autre dossier"
    expect_group_request 'C:\Autre dossier'
    expect_record 'C:\Autre dossier'
    [ ! -e "$proposed" ] || fail "the proposed directory was used"
    expect_boxes 'L"Aucun nom de r\00e9pertoire."'
    ;;
  missing-file)
    # A packed file missing from the medium: its one box, the files before it installed, none after it,
    # no group, no record.
    cp -a "$medium" "$out/medium"
    medium=$out/medium
    rm "$medium/amvo.ex_"
    start_progman
    start_program
    keys_to "AMVO Setup" key Return
    box=$(find_window AMVO)
    if [ -z "$box" ]; then
      shot no-box
      fail "no box with the caption AMVO"
    else
      shot missing-file-box
      dismiss AMVO
    fi
    expect_exit_zero
    "$lzpack" -x "$medium/startup.da_" "$out/startup.dat" || fail "lzpack could not expand startup.da_"
    cmp -s "$out/startup.dat" "$proposed/startup.dat" || fail "startup.dat, before the missing file, not installed"
    for later in amvo.exe docicon.ico amvo.hlp "Logo AMVO.amk"; do
      [ ! -e "$proposed/$later" ] || fail "$later installed after the missing file"
    done
    [ ! -e "$proposed/temp.\$\$\$" ] || fail "temp.\$\$\$ left in the target"
    [ "$(sent_to_progman; echo x)" = x ] || fail "a group was requested"
    expect_no_record
    expect_boxes 'L"amvo.ex_ Fichier non trouv\00e9."'
    ;;
  group-failed)
    # No Program Manager serves: the files are installed and the failed group request is shown once, in
    # the information dialog, centred on the screen.
    start_program
    keys_to "AMVO Setup" key Return
    info=$(find_window Information 40)
    if [ -z "$info" ]; then
      shot no-information
      fail "no information dialog"
    else
      shot information
      read -r cx cy < <(centre_of "$info")
      # Wine draws a caption of about 20 pixels above the client area it gives X.
      if [ $((cx - 512)) -lt -4 ] || [ $((cx - 512)) -gt 4 ] || [ $((cy - 384)) -lt -4 ] || [ $((cy - 384)) -gt 24 ]; then
        fail "information dialog centred at $cx,$cy, not at the screen's centre"
      fi
      dismiss Information
    fi
    expect_exit_zero
    expect_installed "$proposed"
    expect_record "$proposed_win"
    expect_boxes 'L"Impossible de cr\00e9er le groupe de programme."'
    ;;
  cp1251 | cp932)
    # A system whose ANSI code page is not 1252: the window, the boxes, the names and the record keep the
    # program's texts; a typed character that 1252 cannot hold becomes '?', which no folder name may hold;
    # a medium in a folder of the system's own script is found by its short name.
    acp=${scenario#cp}
    case $acp in
      1251) locale=ru_RU.UTF-8 ;;
      932) locale=ja_JP.UTF-8 ;;
    esac
    export LOCPATH=${E2E_LOCPATH:?} LC_ALL=$locale
    got=$(probe acp)
    [ "${got%% *}" = "$acp" ] || { echo "Wine's ANSI code page is [$got] under $locale, not $acp" >&2; exit 1; }
    note "ANSI and OEM code pages under $locale: $got"
    # The medium in a folder whose name 1252 cannot hold, as a user's Downloads folder may be.
    case $acp in
      1251) folder="Дистрибутив" ;;
      932) folder="インストール" ;;
    esac
    cp -a "$medium" "$out/$folder"
    medium=$out/$folder
    start_progman
    start_program
    expect_texts "Static|Répertoire d'installation d'AMVO 6:" "Edit|$proposed_win" "Button|&Démarrer" "Button|Annuler" \
      "Button|&Aide"
    if type_in_field 'C:\Дом' 'C:\???'; then
      keys_to "AMVO Setup" key Return
      if find_window AMVO >/dev/null; then
        shot refused-box
        dismiss AMVO
      else
        fail "no box for the directory C:\???"
      fi
    fi
    type_in_field 'C:\Données' && keys_to "AMVO Setup" key Return
    expect_exit_zero
    shot after
    dir="$drive_c/Données"
    expect_installed "$dir"
    [ -f "$dir/symbol/Carte Géologique.amk" ] || fail "symbol/Carte Géologique.amk not installed under its name"
    expect_group_request $'C:\\Donn\xe9es'
    expect_record_value InstallDir 'C:\Données'
    expect_record_value Language 'Français'
    expect_record_value Version '6.0'
    expect_boxes 'L"Impossible de cr\00e9er le r\00e9pertoire. C:\\???"'
    ;;
  planted-dll)
    # A lz32.dll beside INSTALL.EXE, which Wine is told to prefer to its own: a program that looks the DLL
    # up by name loads it (else the case would prove nothing); INSTALL.EXE never does, and installs.
    cp -a "$medium" "$out/medium"
    medium=$out/medium
    cp "${E2E_PLANT:?}" "$medium/lz32.dll"
    export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;lz32=n,b"
    cp "$E2E_PROBE" "$medium/probe.exe"
    got=$(cd "$medium" && WINEDEBUG=-all "$wine" probe.exe load lz32.dll 2>/dev/null | tr -d '\r')
    if [ "$got" != loaded ] || [ ! -e "$medium/lz32.dll.loaded" ]; then
      echo "Wine did not take the lz32.dll beside a program that loads it by name ([$got])" >&2
      exit 1
    fi
    rm -f "$medium/lz32.dll.loaded" "$medium/probe.exe"
    start_progman
    start_program
    keys_to "AMVO Setup" key Return
    expect_exit_zero
    [ ! -e "$medium/lz32.dll.loaded" ] || fail "INSTALL.EXE loaded the lz32.dll beside it"
    expect_installed "$proposed"
    expect_record "$proposed_win"
    expect_boxes ""
    ;;
  dpi)
    # The window at 96, 120, 144 and 192 pixels per inch, one after the other in the one prefix and under
    # one Wine server: each process Wine starts takes the resolution from LogPixels under
    # HKCU\Control Panel\Desktop (before HKCC\Software\Fonts, which it reads too). The probe
    # (E2E_WINDOW_PROBE) checks the client area, every control and the logo's pixels against the rule,
    # and prints the resolution the system reported; each run ends with Esc.
    for dpi in 96 120 144 192; do
      "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
      start_program
      mv "$out/window.png" "$out/window-$dpi.png"
      if ! WINEDEBUG=-all "$wine" "$E2E_WINDOW_PROBE" "$(winpath "$E2E_LOGO")" >"$out/probe-$dpi.txt" 2>&1; then
        fail "at $dpi pixels per inch the window breaks the rule: $(grep -a FAIL "$out/probe-$dpi.txt" | head -5)"
      fi
      grep -aq "^screen $dpi pixels per inch" "$out/probe-$dpi.txt" ||
        fail "Wine did not report $dpi pixels per inch: $(head -1 "$out/probe-$dpi.txt")"
      keys_to "AMVO Setup" key Escape
      expect_exit_zero
    done
    expect_nothing_installed
    expect_boxes ""
    ;;
  twin)
    # The same run of the Linux program (E2E_POSIX_SETUP) and of INSTALL.EXE, each on one of two prefixes
    # made from the one template: both from one medium, Enter in the proposed folder, no Program Manager
    # serving (each shows its one information box). Then Wine reads both prefixes, and they read alike.
    cp -a "$template" "$twin"
    cp -a "$medium" "$out/medium"
    medium=$out/medium
    cp "${E2E_POSIX_SETUP:?}" "$medium/setup"
    (cd / && SETUP_PREFIX=$twin PATH=/usr/bin:/bin exec "$medium/setup") >"$out/setup.out" 2>&1 &
    posix=$!
    find_window "AMVO Setup" 30 >/dev/null || { shot no-posix-window; echo "the Linux program's window did not appear" >&2; exit 1; }
    keys_to "AMVO Setup" key Return
    if box=$(find_window Information 40); then
      got=$(LC_ALL=C.UTF-8 xprop -id "$box" -notype _SETUP_BOX_TEXT | sed -n 's/^_SETUP_BOX_TEXT = "\(.*\)"$/\1/p')
      [ "$got" = "Impossible de créer le groupe de programme." ] || fail "the Linux program's box says [$got]"
      dismiss Information
    else
      shot no-posix-information
      fail "no information box from the Linux program"
    fi
    posix_ended() { ! kill -0 "$posix" 2>/dev/null; }
    if poll_within 30 posix_ended; then
      wait "$posix" || fail "the Linux program ended with $?, not 0"
    else
      fail "the Linux program did not end"
    fi
    start_program
    keys_to "AMVO Setup" key Return
    if find_window Information 40 >/dev/null; then
      dismiss Information
    else
      shot no-information
      fail "no information box from INSTALL.EXE"
    fi
    expect_exit_zero
    expect_boxes 'L"Impossible de cr\00e9er le groupe de programme."'
    # The same files, byte for byte, each equal to its packed file expanded; the same modes and times, to
    # the 100 ns a FILETIME holds (the Linux program keeps the nanoseconds), but that Wine makes a file it
    # names .exe executable, which the Linux program leaves to the umask (Wine runs it either way).
    expect_installed "$proposed"
    expect_installed "$twin/drive_c/$program_files/AMVO"
    diff -r "$proposed" "$twin/drive_c/$program_files/AMVO" >"$out/files.diff" 2>&1 ||
      fail "the installed files differ: $(head -5 "$out/files.diff")"
    for p in "$prefix" "$twin"; do
      (cd "$p/drive_c/$program_files/AMVO" && find . -type f -exec stat -c '%A %.7Y %n' {} + | LC_ALL=C sort -k3) |
        awk '/\.exe$/ { mode = substr($0, 1, 10); gsub(/x/, "-", mode); $0 = mode substr($0, 11) } 1' >"$out/${p##*/}.files"
    done
    diff "$out/prefix.files" "$out/twin.files" >"$out/modes.diff" ||
      fail "the installed files' modes or times differ: $(head -10 "$out/modes.diff")"
    # The record and the document type as reg reads them in both views (on 32-bit Windows both are the
    # one), and the whole of HKEY_LOCAL_MACHINE as regedit exports it, but for the two trees that hold
    # Wine's own state of a running prefix (System and Hardware: the display adapter and monitor that a
    # program with windows brings up, the volatile video keys, the count of services started), which
    # neither program writes and which only INSTALL.EXE's prefix has seen a window start.
    for p in "$prefix" "$twin"; do
      n=${p##*/}
      for view in /reg:32 /reg:64; do
        for key in 'HKLM\Software\Amvo' 'HKCR\.amk' 'HKCR\AMVOMap'; do
          echo "== $key $view"
          WINEPREFIX=$p "$wine" reg query "$key" /s "$view" 2>/dev/null | tr -d '\r'
        done
      done >"$out/$n.query"
      grep -aqF "InstallDir    REG_SZ    $proposed_win" "$out/$n.query" || fail "reg reads no install record in $n"
      WINEPREFIX=$p "$wine" regedit /E "$(winpath "$out/$n.reg")" HKEY_LOCAL_MACHINE >/dev/null 2>&1
      iconv -f UTF-16 -t UTF-8 "$out/$n.reg" | tr -d '\r' |
        awk '/^\[/ { skip = index($0, "[HKEY_LOCAL_MACHINE\\System") == 1 || index($0, "[HKEY_LOCAL_MACHINE\\Hardware") == 1 }
             !skip' >"$out/$n.hklm"
      grep -aqFx '[HKEY_LOCAL_MACHINE\Software\Amvo\Amvo]' "$out/$n.hklm" || fail "regedit exports no install record from $n"
    done
    diff "$out/prefix.query" "$out/twin.query" >"$out/query.diff" ||
      fail "reg reads the prefixes differently (< INSTALL.EXE, > the Linux program): $(head -20 "$out/query.diff")"
    note "not compared: $(diff <(iconv -f UTF-16 -t UTF-8 "$out/prefix.reg") <(iconv -f UTF-16 -t UTF-8 "$out/twin.reg") |
      grep -c '^[<>]') lines of System and Hardware that differ"
    diff "$out/prefix.hklm" "$out/twin.hklm" >"$out/hklm.diff" ||
      fail "regedit exports the prefixes differently (< INSTALL.EXE, > the Linux program): $(head -40 "$out/hklm.diff")"
    ;;
  *)
    echo "unknown scenario $scenario" >&2
    exit 2
    ;;
esac

if [ "$failures" -gt 0 ]; then
  echo "$scenario: $failures failure(s); screenshots and logs in $out" >&2
  exit 1
fi
echo "$scenario: passed"
