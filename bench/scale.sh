#!/bin/bash
# The scale benchmark: what each level costs as the input grows, in the processor seconds of
# its archiver runs and the bytes they compressed, against 7-Zip's own "7zz a -mx=9 -mmt=off"
# on the same files, measured in the same run (the unit, since this machine's speed drifts).
#   small   the block benchmark's files (24 files, 2.5 MB, 0.6 MB as -mx=9; blocks_files), whose
#           hand-made floor is bench/blocks-best.sh;
#   medium  about 15 MB, 224 files of five kinds (bench/archive.sh scale_files);
#   large   about 120 MB, 2,344 files.
# For each size and level it prints the result's bytes, the share of the headroom it took
# ((-mx=9 - result) / (-mx=9 - floor); the floor is the hand-made archive where there is one,
# else the smallest archive any run here made), wall seconds, CPU seconds (the program and
# every archiver run it waited for) and their ratio to -mx=9's, the bytes compressed as a
# multiple of the input's, and per phase: CPU seconds, bytes compressed, runs. It plots CPU
# seconds against the input's bytes per level, log-log, into <out>/scale.png (its data into
# <out>/scale.tsv, which bench/scale-plot.sh plots together with other runs').
# Usage: bench/scale.sh [build folder] [sizes: "small medium"] [out folder: doc]
# Environment: JOBS (default 2); LEVELS (default "fast time:5m default": "fast", "default" or a
# budget "time:<time>", which runs the default under /time:<time>); DEFAULT_SIZES (the sizes the
# default level runs on, where it ends within an hour here; default "small medium"); KEEP=1
# keeps the work folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
sizes="${2:-small medium}"
out="$(mkdir -p "${3:-doc}" && cd "${3:-doc}" && pwd)"
jobs="${JOBS:-2}"
levels="${LEVELS:-fast time:5m default}"
default_sizes="${DEFAULT_SIZES:-small medium}"
scripts/setup.sh bench
[ -x "$build/quillmark" ] || scripts/build.sh program
program="$(cd "$build" && pwd)/quillmark"
archiver="$(command -v 7zz || command -v 7z)"
work="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-scale-bench.XXXXXX")"
if [ "${KEEP:-0}" = 1 ]; then echo "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi
. bench/archive.sh

# Runs a command and prints the processor seconds it and the children it waited for took.
cpu_seconds_of() {  # command...
  local TIMEFORMAT='%3U %3S'
  { time "$@" > /dev/null 2>&1; } 2> "$work/.time"
  awk '{ printf "%.2f", $1 + $2 }' "$work/.time"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }'; }
share() {  # mx9 result floor
  awk -v m="$1" -v r="$2" -v b="$3" 'BEGIN { if (m > b) printf "%.3f", (m - r) / (m - b); else print "-" }'
}

declare -A size wall cpu
: > "$work/plot.tsv"
for name in $sizes; do
  files="$work/$name/files"
  scale_files "$files" "$name"
  input_bytes=$(du -sb "$files" | cut -f1)
  mx9_cpu=$(cpu_seconds_of sh -c "cd '$files' && '$archiver' a -bso0 -bsp0 -mx=9 -mmt=off '$work/$name/$name.7z' .")
  mx9=$(stat -c %s "$work/$name/$name.7z")
  echo "$name: $(find "$files" -type f | wc -l) files, $input_bytes bytes; 7zz a -mx=9 -mmt=off: $mx9 bytes in $mx9_cpu CPU s"
  printf '%s\tmx9\t%s\n' "$input_bytes" "$mx9_cpu" >> "$work/plot.tsv"
  floor="" floor_label="hand-made"
  if [ "$name" = small ]; then
    bench/blocks-best.sh "$files" "$work/$name/best.7z" > /dev/null
    floor=$(stat -c %s "$work/$name/best.7z")
  fi
  run_levels=""
  for level in $levels; do
    case "$level" in default) case " $default_sizes " in *" $name "*) ;; *) continue ;; esac ;; esac
    run_levels="$run_levels $level"
    switches=("/j$jobs" /timing "/report:$work/$name/${level/:/-}.jsonl")
    case "$level" in
      fast) switches+=(/fast) ;;
      time:*) switches+=("/$level") ;;
      default) ;;
      *) echo "unknown level: $level" >&2; exit 2 ;;
    esac
    started=$(date +%s.%N)
    cpu[$name.$level]=$(cpu_seconds_of "$program" "${switches[@]}" "$work/$name/$name")
    wall[$name.$level]=$(awk -v s="$started" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')
    size[$name.$level]=$(stat -c %s "$work/$name/$name (qlmk final best).7z")
    rm -f "$work/$name/$name (qlmk"*
    printf '%s\t%s\t%s\n' "$input_bytes" "$level" "${cpu[$name.$level]}" >> "$work/plot.tsv"
  done
  if [ -z "$floor" ]; then
    floor_label="smallest made here" floor=$mx9
    for level in $run_levels; do [ "${size[$name.$level]}" -lt "$floor" ] && floor=${size[$name.$level]}; done
  fi
  echo "  floor ($floor_label): $floor bytes"
  printf '  %-8s %10s %9s %7s %8s %8s %9s\n' level bytes headroom "wall s" "CPU s" "x -mx=9" "bytes/in"
  for level in $run_levels; do
    key="$name.$level"
    read -r data_bytes <<< "$(python3 bench/scale_report.py total "$work/$name/${level/:/-}.jsonl")"
    printf '  %-8s %10s %9s %7s %8s %8s %9s\n' "$level" "${size[$key]}" "$(share "$mx9" "${size[$key]}" "$floor")" \
      "${wall[$key]}" "${cpu[$key]}" "$(ratio "${cpu[$key]}" "$mx9_cpu")" "$(ratio "$data_bytes" "$input_bytes")"
    python3 bench/scale_report.py phases "$work/$name/${level/:/-}.jsonl" | sed 's/^/      /'
  done
done

# CPU seconds against the input's bytes, one line per level, log-log; the data stay beside
# the plot's, for bench/scale-plot.sh to plot with the data of other runs.
cp "$work/plot.tsv" "$out/scale.tsv"
bench/scale-plot.sh "$out/scale.png" "$out/scale.tsv"
