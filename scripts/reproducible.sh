#!/usr/bin/env bash
# Two media of one commit must be the same bytes wherever and whenever they are made. Makes the commit's
# media (`make medium`) in two fresh copies of its source, one after the other, in folders of other names
# and depths, the second under another time zone; then compares the two dist/ trees file by file and
# checks each folder's SHA256SUMS.
#   scripts/reproducible.sh [COMMIT]     (default HEAD; the work stays in build/reproducible)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$root" rev-parse --verify "${1:-HEAD}^{commit}")
work=$root/build/reproducible
first=$work/a
second=$work/a-second-folder/deeper/b
jobs=${JOBS:-8}

rm -rf "$work"
for dir in "$first" "$second"; do
  mkdir -p "$dir"
  git -C "$root" archive "$commit" | tar -x -C "$dir"
done

build() {
  local dir=$1 log=$2
  shift 2
  echo "== make medium in $dir"
  # The media are compared unsigned, as built: a signature (and its time stamp) comes after, over these
  # bytes, so no certificate of the caller reaches the two builds.
  if ! env -u SIGN_PKCS12 -u SIGN_PASSWORD_FILE -u SIGN_TIMESTAMP_URL -u MEDIUM_SIGN_PKCS12 -u MEDIUM_SIGN_PASSWORD_FILE \
    -u MEDIUM_SIGN_TIMESTAMP_URL "$@" make -C "$dir" medium JOBS="$jobs" >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "reproducible: make medium failed in $dir (log: $log)" >&2
    exit 1
  fi
}
build "$first" "$work/first.log" TZ=UTC
sleep 2  # the second build starts at another second, whatever the build's speed
build "$second" "$work/second.log" TZ=Pacific/Kiritimati

failures=0
for platform in posix windows; do
  a=$first/dist/$platform b=$second/dist/$platform
  if [ ! -d "$a" ]; then
    [ ! -d "$b" ] || { echo "FAIL: dist/$platform made only by the second build" >&2; failures=$((failures + 1)); }
    continue
  fi
  for dir in "$a" "$b"; do
    if [ ! -f "$dir/SHA256SUMS" ]; then
      echo "FAIL: no SHA256SUMS in $dir" >&2
      failures=$((failures + 1))
    elif ! (cd "$dir" && sha256sum --quiet -c SHA256SUMS); then
      echo "FAIL: SHA256SUMS of $dir does not match its files" >&2
      failures=$((failures + 1))
    fi
  done
  if ! diff -r "$a" "$b" >"$work/diff-$platform.txt" 2>&1; then
    echo "FAIL: dist/$platform differs between the two builds:" >&2
    cat "$work/diff-$platform.txt" >&2
    failures=$((failures + 1))
  else
    echo "dist/$platform: $(find "$a" -type f | wc -l) files, the same bytes in both builds"
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "reproducible: the two media of $(git -C "$root" rev-parse --short "$commit") are identical"
