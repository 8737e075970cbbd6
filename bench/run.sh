#!/usr/bin/env bash
# Measures expansion and packing against the other tools, the peak memory of
# an expansion, the start action over a large medium, and the codec in memory.
#
#   bench/run.sh [--smoke] [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR holds the built programs (default build/posix), WORK_DIR the
# inputs and outputs (default build/bench; nothing there is kept in git).
# The report goes to stdout and to WORK_DIR/report.txt.
# --smoke: tiny inputs, one round, no Wine: only shows that everything runs.
# BENCH_ROUNDS (7) and BENCH_SLOW_ROUNDS (3, for msexpand and mscompress,
# which take about 20 s per 64 MiB) set the repetitions.
set -euo pipefail

smoke=0
if [ "${1:-}" = "--smoke" ]; then smoke=1; shift; fi
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build/posix}" && pwd)
work=${2:-$root/build/bench}
mkdir -p "$work"
work=$(cd "$work" && pwd)

lzpack=$build/tools/lzpack/lzpack
benchrun=$build/bench/benchrun
mspack=$build/bench/mspack_expand
lz32=$build/bench/lz32_expand.exe
startbench=$build/bench/start_action_bench
codecbench=$build/bench/lz_codec_bench

MiB=$((1024 * 1024))
if [ $smoke = 1 ]; then
  size=$MiB large=$((2 * MiB)) scale=0.004 rounds=1 slow=1 warmup=0 codec_bytes=65536
  codec_flags=(--benchmark_min_time=0.01)
else
  size=$((64 * MiB)) large=$((512 * MiB)) scale=1 rounds=${BENCH_ROUNDS:-7} slow=${BENCH_SLOW_ROUNDS:-3}
  warmup=1 codec_bytes=$((16 * MiB)) codec_flags=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
fi
run=("$benchrun" --rounds "$rounds" --warmup "$warmup")

for p in "$lzpack" "$benchrun" "$mspack" "$startbench" "$codecbench"; do
  [ -x "$p" ] || { echo "run.sh: $p is missing: build target bench_tools first" >&2; exit 1; }
done
for p in msexpand mscompress; do
  command -v $p >/dev/null || { echo "run.sh: $p is missing (Debian package mscompress)" >&2; exit 1; }
done
use_wine=0
if [ $smoke = 0 ] && [ -f "$lz32" ] && command -v wine >/dev/null && command -v wineserver >/dev/null; then use_wine=1; fi

cd "$work"
exec > >(tee report.txt) 2>&1

# $1 bytes of the given files, repeated as often as needed.
repeat_to() {
  local n=$1; shift
  (set +o pipefail; while :; do cat "$@" || exit 1; done | head -c "$n")
}

elf_files() {
  local f magic
  for f in /usr/bin/*; do
    [ -f "$f" ] && [ ! -L "$f" ] && [ -r "$f" ] || continue
    magic=$(head -c 4 "$f" | od -An -tx1 | tr -d ' \n')
    [ "$magic" = 7f454c46 ] && printf '%s\0' "$f"
  done
}

text_files() {
  find /usr/share/common-licenses -type f -print0 | sort -z
  find /usr/share/doc -type f ! -name '*.gz' -size -2M -print0 | sort -z | xargs -0 -r grep -IlZ . 2>/dev/null || true
}

# Inputs are made once and kept while their size is right.
make_input() {
  local name=$1 kind=$2 files=()
  [ -f "$name" ] && [ "$(stat -c %s "$name")" = "$size" ] && return
  if [ "$kind" = bin ]; then mapfile -d '' files < <(elf_files); else mapfile -d '' files < <(text_files); fi
  [ ${#files[@]} -gt 0 ] || { echo "run.sh: no $kind files found" >&2; exit 1; }
  repeat_to "$size" "${files[@]}" > "$name.tmp"
  mv "$name.tmp" "$name"
}

mb=$((size / MiB))
[ $smoke = 1 ] && mb=1
bin=bin$mb text=text$mb
make_input "$bin" bin
make_input "$text" text
for f in "$bin" "$text"; do
  [ -f "$f.lz" ] && [ "$f.lz" -nt "$f" ] && [ "$f.lz" -nt "$lzpack" ] || "$lzpack" "$f" "$f.lz"
done

echo "# make bench: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(uname -sr)"
echo "         $(awk '/MemTotal/ {printf "%.1f GiB memory", $2 / 1048576}' /proc/meminfo), files on $(findmnt -no FSTYPE -T . 2>/dev/null || echo '?')"
echo "inputs:  $bin ($size bytes of the machine's executables), $text ($size bytes of licences and documentation)"

# --- Wine: a prefix of our own, and one server kept running for all the runs.
wine_cleanup() { :; }
if [ $use_wine = 1 ]; then
  export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  cp "$lz32" lz32_expand.exe
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "(creating the Wine prefix $WINEPREFIX)"
    wineboot -i >/dev/null 2>&1 || true
  fi
  # The server of this prefix (left by wineboot or an earlier run) gives way
  # to one that stays up until the end, so no run pays for starting it.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -p
  wine_cleanup() { wineserver -k 2>/dev/null || true; }
  wine lz32_expand.exe >/dev/null 2>&1 || true
fi
trap 'wine_cleanup; rm -f big big.lz big.out' EXIT

same() {  # the output of a contender must be the original, byte for byte
  cmp -s "$1" "$2" || { echo "run.sh: $2 differs from $1" >&2; exit 1; }
}

# --- Expansion
for f in "$bin" "$text"; do
  args=(--title "Expansion of $f.lz ($(stat -c %s "$f.lz") bytes packed, $size expanded); every output synced to disk"
    --run "lzpack -x" x.lzpack +sync +bytes=$size "$lzpack" -x "$f.lz" x.lzpack \;
    --run "libmspack" x.mspack +sync +bytes=$size "$mspack" "$f.lz" x.mspack \;
    --run "msexpand" x.msexpand +sync +rounds=$slow +in="$f.lz" +out=x.msexpand +bytes=$size msexpand \;
    --run "cp (expanded file)" x.cp +sync +bytes=$size cp "$f" x.cp \;
    --run "cp, not synced" x.cpq +bytes=$size cp "$f" x.cpq \;)
  if [ $use_wine = 1 ]; then
    args+=(--run "wine lz32 (whole)" x.lz32 +sync wine lz32_expand.exe "$f.lz" x.lz32 \;
      --run "wine start-up" - wine lz32_expand.exe \;
      --sub "wine lz32" "wine lz32 (whole)" "wine start-up")
  fi
  args+=(--ratio "cp (expanded file)" "lzpack -x" max 2.0
    --ratio "cp, not synced" "lzpack -x"
    --ratio "lzpack -x" "libmspack" min 10)
  [ $use_wine = 1 ] && args+=(--ratio "lzpack -x" "wine lz32" min 5)
  args+=(--ratio "lzpack -x" "msexpand")
  "${run[@]}" "${args[@]}"
  for o in x.lzpack x.mspack x.msexpand x.cp; do same "$f" $o; done
  [ $use_wine = 1 ] && same "$f" x.lz32
  rm -f x.lzpack x.mspack x.msexpand x.cp x.cpq x.lz32
done
[ $use_wine = 1 ] || echo "(Wine's LZ32 not measured: $([ $smoke = 1 ] && echo smoke run || echo 'wine or lz32_expand.exe missing'))"

# --- Packing
for f in "$bin" "$text"; do
  cp "$f" m.in
  "${run[@]}" --title "Packing of $f ($size bytes); every output synced to disk" \
    --run "lzpack" p.lzpack +sync +bytes=$size "$lzpack" "$f" p.lzpack \; \
    --run "mscompress" m.in_ +sync +rounds=$slow +bytes=$size mscompress m.in \; \
    --ratio "lzpack" "mscompress" min 20
  ours=$(stat -c %s p.lzpack) theirs=$(stat -c %s m.in_)
  verdict=met; [ "$ours" -le "$theirs" ] || verdict=MISSED
  awk -v o="$ours" -v t="$theirs" -v n="$size" -v v="$verdict" 'BEGIN {
    printf "   packed size: lzpack %d (%.2f %%), mscompress %d (%.2f %%), lzpack/mscompress %.4f  target <= 1: %s\n",
           o, 100 * o / n, t, 100 * t / n, o / t, v }'
  "$lzpack" -x p.lzpack p.check && same "$f" p.check
  "$mspack" p.lzpack p.check && same "$f" p.check
  rm -f m.in m.in_ p.lzpack p.check
done

# --- Peak memory of an expansion, small and large
repeat_to "$large" "$bin" "$text" > big
"$lzpack" big big.lz
"${run[@]}" --rounds 3 --warmup 0 --title "Peak memory of lzpack -x: $size and $large bytes expanded" \
  --run "lzpack -x $mb MiB" x.small +bytes=$size "$lzpack" -x "$bin.lz" x.small \; \
  --run "lzpack -x $((large / MiB)) MiB" big.out +bytes=$large "$lzpack" -x big.lz big.out \;
same big big.out
same "$bin" x.small
rm -f big big.lz big.out x.small

# --- The start action over a large medium
medium=$work/start
if [ ! -f "$medium/ready" ] || [ "$(cat "$medium/ready")" != "$scale $size" ] || [ "$medium/ready" -ot "$lzpack" ]; then
  rm -rf "$medium"
  "$startbench" prepare "$bin" "$text" "$medium" "$scale"
  echo "$scale $size" > "$medium/ready"
fi
c=$medium/prefix/drive_c
rm -rf "$c/AMVO"
"$startbench" start "$medium"  # once untimed, for the expanded size
expanded=$(find "$c/AMVO" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
"${run[@]}" --title "Start action over the 17 packed files of $c/MEDIUM ($expanded bytes expanded); every output synced to disk" \
  --run "StartBtnClick" "$c/AMVO" +sync +bytes="$expanded" "$startbench" start "$medium" \; \
  --run "lzpack -x, 17 processes" "$c/LZPACK" +sync +bytes="$expanded" "$startbench" lzpack "$lzpack" "$medium" \; \
  --ratio "lzpack -x, 17 processes" "StartBtnClick" max 1.3
diff -r "$c/AMVO" "$c/LZPACK" >/dev/null || { echo "run.sh: the start action and lzpack -x disagree" >&2; exit 1; }
rm -rf "$c/AMVO" "$c/LZPACK"

# --- The codec in memory
echo
echo "== The codec in memory (Google Benchmark; the first $codec_bytes bytes of each input)"
"$codecbench" --input="$bin" --input="$text" --bytes=$codec_bytes "${codec_flags[@]}"
