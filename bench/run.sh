#!/usr/bin/env bash
# Measures expansion and packing (both parses) against the other tools, how
# time and memory grow with the size, the start action over a large medium,
# and the codec in memory.
#
#   bench/run.sh [--smoke] [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR holds the built programs (default build/posix), WORK_DIR the
# inputs and outputs (default build/bench; nothing there is kept in git).
# The report goes to stdout and to WORK_DIR/report.txt.
# --smoke: tiny inputs, one round, no Wine: only shows that everything runs.
# BENCH_ROUNDS (7) and BENCH_SLOW_ROUNDS (1, for msexpand and mscompress,
# which take from 20 s to minutes per 64 MiB) set the repetitions; BENCH_SCALE_ROUNDS
# (3) those of the scaling table, whose largest size runs once;
# BENCH_CHECK_ROUNDS (31) the pairs of start actions with and without the
# digest check (about 2 s each).
# lzpack --best runs on BENCH_BEST_THREADS threads (4).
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
regbench=$build/bench/registry_bench
codecbench=$build/bench/lz_codec_bench

MiB=$((1024 * 1024))
if [ $smoke = 1 ]; then
  size=$MiB scale_mib=(1 2) scale_rounds=1 scale=0.004 rounds=1 slow=1 check_rounds=1 warmup=0 codec_bytes=65536
  codec_flags=(--benchmark_min_time=0.01)
else
  size=$((64 * MiB)) scale_mib=(16 64 256 1024) scale_rounds=${BENCH_SCALE_ROUNDS:-3} scale=1
  rounds=${BENCH_ROUNDS:-7} slow=${BENCH_SLOW_ROUNDS:-1} check_rounds=${BENCH_CHECK_ROUNDS:-31}
  warmup=1 codec_bytes=$((16 * MiB)) codec_flags=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
fi
best=(--best --threads=${BENCH_BEST_THREADS:-4})
run=("$benchrun" --rounds "$rounds" --warmup "$warmup")

for p in "$lzpack" "$benchrun" "$mspack" "$startbench" "$codecbench" "$regbench"; do
  [ -x "$p" ] || { echo "run.sh: $p is missing: build target bench_tools first" >&2; exit 1; }
done
for p in msexpand mscompress; do
  command -v $p >/dev/null || { echo "run.sh: $p is missing (Debian package mscompress)" >&2; exit 1; }
done
use_wine=0
if [ $smoke = 0 ] && [ -f "$lz32" ]; then use_wine=1; fi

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
  [ -f "$f.best" ] && [ "$f.best" -nt "$f" ] && [ "$f.best" -nt "$lzpack" ] || "$lzpack" "${best[@]}" "$f" "$f.best"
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
trap 'wine_cleanup; rm -f big s.in s.lz s.p s.b s.x s.check' EXIT

same() {  # the output of a contender must be the original, byte for byte
  cmp -s "$1" "$2" || { echo "run.sh: $2 differs from $1" >&2; exit 1; }
}

# --- Expansion
for f in "$bin" "$text"; do
  args=(--title "Expansion of $f.lz ($(stat -c %s "$f.lz") bytes packed, $size expanded); every output synced to disk"
    --run "lzpack -x" x.lzpack +sync +bytes=$size "$lzpack" -x "$f.lz" x.lzpack \;
    --run "lzpack -x, --best file" x.best +sync +bytes=$size "$lzpack" -x "$f.best" x.best \;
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
    --ratio "lzpack -x" "libmspack" min 10
    --ratio "lzpack -x" "lzpack -x, --best file")
  [ $use_wine = 1 ] && args+=(--ratio "lzpack -x" "wine lz32" min 5)
  args+=(--ratio "lzpack -x" "msexpand")
  "${run[@]}" "${args[@]}"
  for o in x.lzpack x.best x.mspack x.msexpand x.cp; do same "$f" $o; done
  [ $use_wine = 1 ] && same "$f" x.lz32
  if [ $use_wine = 1 ]; then  # Wine's LZ32 reads the smallest parse too
    wine lz32_expand.exe "$f.best" x.lz32 && same "$f" x.lz32
  fi
  rm -f x.lzpack x.best x.mspack x.msexpand x.cp x.cpq x.lz32
done
[ $use_wine = 1 ] || echo "(Wine's LZ32 not measured: $([ $smoke = 1 ] && echo smoke run || echo 'wine or lz32_expand.exe missing'))"

# --- Packing
# The size the smallest parse must reach, as a fraction of the fast one's.
best_target() { [ "$1" = "$bin" ] && echo 0.978 || echo 0.989; }
for f in "$bin" "$text"; do
  cp "$f" m.in
  "${run[@]}" --title "Packing of $f ($size bytes); every output synced to disk" \
    --run "lzpack" p.lzpack +sync +bytes=$size "$lzpack" "$f" p.lzpack \; \
    --run "lzpack --best" p.best +sync +bytes=$size "$lzpack" "${best[@]}" "$f" p.best \; \
    --run "mscompress" m.in_ +sync +rounds=$slow +bytes=$size mscompress m.in \; \
    --ratio "lzpack" "mscompress" min 20 \
    --ratio "lzpack --best" "mscompress" \
    --ratio "lzpack" "lzpack --best" \
    --rate "lzpack --best" min 20
  ours=$(stat -c %s p.lzpack) theirs=$(stat -c %s m.in_) smallest=$(stat -c %s p.best)
  verdict=met; [ "$ours" -le "$theirs" ] || verdict=MISSED
  awk -v o="$ours" -v t="$theirs" -v n="$size" -v v="$verdict" 'BEGIN {
    printf "   packed size: lzpack %d (%.2f %%), mscompress %d (%.2f %%), lzpack/mscompress %.4f  target <= 1: %s\n",
           o, 100 * o / n, t, 100 * t / n, o / t, v }'
  awk -v b="$smallest" -v o="$ours" -v n="$size" -v limit="$(best_target "$f")" 'BEGIN {
    printf "   packed size: lzpack --best %d (%.2f %%), --best/lzpack %.4f  target <= %s: %s\n",
           b, 100 * b / n, b / o, limit, b / o <= limit ? "met" : "MISSED" }'
  for p in p.lzpack p.best; do
    "$lzpack" -x $p p.check && same "$f" p.check
    "$mspack" $p p.check && same "$f" p.check
  done
  rm -f m.in m.in_ p.lzpack p.best p.check
done

# --- Scaling: both parses and the expansion, at growing sizes
echo
echo "== Scaling: a mix of $bin and $text cut to each size; $scale_rounds rounds each, the largest size once"
rm -f scaling.tsv
largest=${scale_mib[-1]}
repeat_to $((largest * MiB)) "$bin" "$text" > big
for m in "${scale_mib[@]}"; do
  if [ "$m" = "$largest" ]; then input=big; r=1; else head -c $((m * MiB)) big > s.in; input=s.in; r=$scale_rounds; fi
  "$lzpack" "$input" s.lz
  n=$((m * MiB))
  "${run[@]}" --rounds $r --warmup 0 --tsv scaling.tsv --title "Scaling: $m MiB ($n bytes); every output synced" \
    --run "lzpack" s.p +sync +bytes=$n "$lzpack" "$input" s.p \; \
    --run "lzpack --best" s.b +sync +bytes=$n "$lzpack" "${best[@]}" "$input" s.b \; \
    --run "lzpack -x" s.x +sync +bytes=$n "$lzpack" -x s.lz s.x \; >/dev/null
  same "$input" s.x
  "$lzpack" -x s.b s.check && same "$input" s.check
  rm -f s.in s.lz s.p s.b s.x s.check
done
rm -f big
awk -F'\t' '
  { sub(/^Scaling: /, "", $1); sub(/ MiB.*/, "", $1)
    if (!($1 in seen)) { seen[$1] = 1; order[++k] = $1 }
    t[$1, $2] = $3; rss[$1, $2] = $5 }
  END {
    printf "   %8s  %-30s %-30s %-30s\n", "MiB", "lzpack: s (s/GiB), peak", "lzpack --best: s (s/GiB), peak", "lzpack -x: s (s/GiB), peak"
    for (i = 1; i <= k; i++) {
      m = order[i]; line = sprintf("   %8s ", m)
      split("lzpack|lzpack --best|lzpack -x", names, "|")
      for (j = 1; j <= 3; j++)
        line = line sprintf(" %-30s", sprintf("%.3f (%.2f), %.1f MiB", t[m, names[j]], t[m, names[j]] * 1024 / m, rss[m, names[j]]))
      print line
    }
  }' scaling.tsv

# --- The start action over a large medium
medium=$work/start
if [ ! -f "$medium/ready" ] || [ ! -f "$medium/manifest.txt" ] || [ "$(cat "$medium/ready")" != "$scale $size" ] || [ "$medium/ready" -ot "$lzpack" ]; then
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
# What the digest check costs: the two start actions in pairs, the first of each pair in turn, every run
# after the machine's unwritten data has gone to the disk. The per-round ratios are taken within a pair, so
# a disk that others load slows a pair, not one side; their median decides, their quartiles say whether the
# rounds agree. "the check's cost" is the difference within each pair.
"$benchrun" --rounds "$check_rounds" --warmup "$warmup" \
  --title "The digest check: the start action with it and without it, in pairs ($expanded bytes expanded); synced" \
  --run "StartBtnClick, no check" "$c/AMVO" +sync +settle +bytes="$expanded" "$startbench" start-unchecked "$medium" \; \
  --run "StartBtnClick" "$c/AMVO" +sync +settle +bytes="$expanded" "$startbench" start "$medium" \; \
  --sub "the check's cost" "StartBtnClick" "StartBtnClick, no check" \
  --ratio "StartBtnClick, no check" "StartBtnClick" max 1.15
"$startbench" start "$medium"
diff -r "$c/AMVO" "$c/LZPACK" >/dev/null || { echo "run.sh: the start action and lzpack -x disagree" >&2; exit 1; }

# --- The registration on a store the size of a Wine prefix's: one made here, and the prefix's own
echo
echo "## Registration on a large registry store (every write synced)"
regrounds=$([ $smoke = 1 ] && echo 1 || echo "$rounds")
"$regbench" "$regrounds"
if [ $use_wine = 1 ] && [ -f "$WINEPREFIX/system.reg" ]; then
  # Wine's own store, copied while its server holds nothing unwritten (the bench copies it, never writes it).
  "$regbench" "$regrounds" "$WINEPREFIX/system.reg"
fi

# The installed files of that medium, and those of the sample medium, packed both ways.
sizes_of() {  # FOLDER: the files' total size, packed by lzpack then by lzpack --best
  local folder=$1 fast=0 smallest=0 f
  while IFS= read -r -d '' f; do
    "$lzpack" "$f" m.fast
    "$lzpack" "${best[@]}" "$f" m.best
    "$lzpack" -x m.best m.check && same "$f" m.check
    fast=$((fast + $(stat -c %s m.fast))) smallest=$((smallest + $(stat -c %s m.best)))
  done < <(find "$folder" -type f -print0 | sort -z)
  rm -f m.fast m.best m.check
  echo "$fast $smallest"
}
echo
echo "== Packed size of the medium's 17 files, lzpack --best against lzpack"
read -r fast smallest < <(sizes_of "$c/AMVO")
awk -v f="$fast" -v b="$smallest" -v n="$expanded" 'BEGIN {
  printf "   %d bytes expanded: lzpack %d, lzpack --best %d, --best/lzpack %.4f  target <= 0.982: %s\n",
         n, f, b, b / f, b / f <= 0.982 ? "met" : "MISSED" }'
read -r fast smallest < <(sizes_of "$root/tools/medium/content")
awk -v f="$fast" -v b="$smallest" 'BEGIN {
  printf "   the sample medium (tools/medium/content): lzpack %d, lzpack --best %d, --best/lzpack %.4f\n", f, b, b / f }'
rm -rf "$c/AMVO" "$c/LZPACK"

# --- The codec in memory
echo
echo "== The codec in memory (Google Benchmark; the first $codec_bytes bytes of each input)"
"$codecbench" --input="$bin" --input="$text" --bytes=$codec_bytes "${codec_flags[@]}"

echo
echo "(the whole run took $((SECONDS / 60)) min $((SECONDS % 60)) s)"
