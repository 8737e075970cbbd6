#!/bin/sh
# Makes the locales the Windows tests run Wine in, inside the build folder (no root, nothing outside it):
#   make-locales.sh DIR LOCALE...   each LOCALE (ru_RU.UTF-8, ...) compiled into DIR/LOCALE by localedef
#                                   from the sources of Debian's locales package, unless it is there
# A program finds them with LOCPATH=DIR LC_ALL=LOCALE.
set -eu
[ $# -ge 2 ] || { echo "usage: make-locales.sh DIR LOCALE..." >&2; exit 2; }
dir=$1
shift
command -v localedef >/dev/null || { echo "make-locales.sh: no localedef: apt-get install locales" >&2; exit 1; }
mkdir -p "$dir"
for locale in "$@"; do
  [ -f "$dir/$locale/LC_CTYPE" ] && continue
  name=${locale%%.*} charset=${locale#*.}
  # localedef warns about details of some locales' sources; the result is complete all the same.
  localedef -i "$name" -f "$charset" "$dir/$locale" >/dev/null 2>&1 || [ -f "$dir/$locale/LC_CTYPE" ] ||
    { echo "make-locales.sh: localedef could not make $locale" >&2; exit 1; }
done
