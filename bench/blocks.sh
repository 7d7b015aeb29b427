#!/bin/bash
# The block benchmark: how much of the room between 7-Zip's "-mx=9" and the project's
# best-known archive each level takes.
#   blocks  one library (libgcc_s) built for six architectures from Debian's cross packages,
#           two x86-64 programs, three waves (one noisy), four licences and PNG icons
#           (bench/archive.sh, blocks_files); its best-known archive is bench/blocks-best.sh,
#           7zz calls made by hand, one per solid block;
#   winprog the Windows-program benchmark's folder (bench/winprog.sh; winprog_files), with its
#           hand-made floor bench/winprog-best.sh;
#   bench   the archive of bench/run.sh; audio the one of bench/fast.sh (no hand-made archive:
#           their headroom is measured to the smallest archive any run here made).
# For each archive it prints the sizes of "7zz a -mx=9" (the input), the default, /fast and
# the best-known archive, the share of the headroom each level takes,
# (-mx=9 - result) / (-mx=9 - best known) (targets: the default at least 0.90, /fast at least
# 0.75), the archiver runs, their CPU seconds and the bytes they compressed, each also by
# phase, and the share of runs the block stages add (their phases' runs against the rest, which
# is what the level runs under /noblocks: the stages come after the searches and change nothing
# before them; targets: at most 0.25 for the default, 0.50 for /fast) and their share of the
# CPU seconds (targets: at most 0.25 for the default, 0.35 for /fast). It plots the bytes after each stage (7-Zip's one-shots, the quick
# search, the full search, the block stage) with gnuplot into <out>/blocks-<archive>.png.
# Usage: bench/blocks.sh [build folder] [archives: "blocks bench"] [out folder: doc]
# Environment: JOBS (default 2); LEVELS (default "default fast"); KEEP=1 keeps the work
# folder (its path is printed) with the runs' outputs and reports.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
archives="${2:-blocks bench}"
out="$(mkdir -p "${3:-doc}" && cd "${3:-doc}" && pwd)"
jobs="${JOBS:-2}"
levels="${LEVELS:-default fast}"
scripts/setup.sh bench
[ -x "$build/quillmark" ] || scripts/build.sh
program="$(cd "$build" && pwd)/quillmark"
archiver="$(command -v 7zz || command -v 7z)"
work="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-blocks-bench.XXXXXX")"
if [ "${KEEP:-0}" = 1 ]; then echo "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi

. bench/archive.sh
make_files() {  # name
  local files="$work/$1/files"
  case "$1" in
    blocks) blocks_files "$files" ;;
    bench) bench_files "$files" ;;
    audio) audio_files "$files" ;;
    winprog) winprog_files "$files" ;;
    *) echo "unknown archive: $1" >&2; exit 2 ;;
  esac
}

# Whether this build has the block stage's switch: its usage text names it.
# (Read whole first: grep -q would close the pipe early, which "pipefail" takes for a failure.)
knows_noblocks=0
usage="$("$program" '/?' 2>&1 || true)"
case "$usage" in *"/noblocks"*) knows_noblocks=1 ;; esac

declare -A size runs stage_runs phases wall cpu data stage_cpu stage_data phase_cost
# Runs quillmark on the archive at one level ("default", "fast", with "-noblocks" added for
# /noblocks) and keeps its final size, runs and report.
run_level() {  # name level
  local name="$1" level="$2" switches=("/j$jobs" /timing "/report:$work/$1/$2.jsonl")
  case "$level" in fast*) switches+=(/fast) ;; esac
  case "$level" in *-noblocks) switches+=(/noblocks) ;; esac
  rm -f "$work/$name/$name (qlmk"* "$work/$name/$level.jsonl"
  "$program" "${switches[@]}" "$work/$name/$name" > "$work/$name/$level.txt"
  size[$name.$level]=$(stat -c %s "$work/$name/$name (qlmk final best).7z")
  read -r runs[$name.$level] stage_runs[$name.$level] phases[$name.$level] \
    <<< "$(python3 bench/blocks_report.py runs "$work/$name/$level.jsonl")"
  read -r cpu[$name.$level] data[$name.$level] stage_cpu[$name.$level] stage_data[$name.$level] \
    phase_cost[$name.$level] <<< "$(python3 bench/blocks_report.py cost "$work/$name/$level.jsonl")"
  wall[$name.$level]=$(grep -a '^Timing:' "$work/$name/$level.txt" | tail -1 | awk '{ print $2 }')
  python3 bench/blocks_report.py stages "$work/$name/$level.jsonl" > "$work/$name/$level.stages"
  rm -f "$work/$name/$name (qlmk"*
}

share() {  # mx9 result best
  awk -v m="$1" -v r="$2" -v b="$3" 'BEGIN { if (m > b) printf "%.3f", (m - r) / (m - b); else print "-" }'
}

for name in $archives; do
  make_files "$name"
  # Timed as the levels are: wall seconds, and the CPU seconds (user + system) of its process.
  mx9_time=$( { TIMEFORMAT='%R %U %S'; time (cd "$work/$name/files" && "$archiver" a -bso0 -bsp0 -mx=9 \
    "$work/$name/$name.7z" .) > /dev/null; } 2>&1)
  read -r mx9_wall mx9_user mx9_system <<< "$mx9_time"
  mx9_cpu=$(awk -v u="$mx9_user" -v s="$mx9_system" 'BEGIN { printf "%.1f", u + s }')
  mx9=$(stat -c %s "$work/$name/$name.7z")
  echo "$name: $(find "$work/$name/files" -type f | wc -l) files, $(du -sb "$work/$name/files" | cut -f1) bytes; 7zz a -mx=9: $mx9 bytes, $mx9_wall s, $mx9_cpu CPU s"
  best="" best_label="best known"
  if [ -x "bench/$name-best.sh" ]; then
    "bench/$name-best.sh" "$work/$name/files" "$work/$name/best.7z" > "$work/$name/best.txt"
    best=$(stat -c %s "$work/$name/best.7z")
  fi
  run_levels="$levels"
  for level in $run_levels; do run_level "$name" "$level"; done
  if [ -z "$best" ]; then
    best_label="smallest made here"
    best=$mx9
    for level in $run_levels; do [ "${size[$name.$level]}" -lt "$best" ] && best=${size[$name.$level]}; done
  fi
  printf '  %-18s %10s bytes\n' "7zz a -mx=9" "$mx9" "$best_label" "$best"
  printf '  %-18s %10s %9s %8s %10s %10s %12s  %s\n' level bytes headroom runs "wall s" "CPU s" "compressed" \
    "runs by phase"
  for level in $run_levels; do
    key="$name.$level"
    printf '  %-18s %10s %9s %8s %10s %10s %12s  %s\n' "$level" "${size[$key]}" "$(share "$mx9" "${size[$key]}" "$best")" \
      "${runs[$key]}" "${wall[$key]:--}" "${cpu[$key]}" "${data[$key]}" "${phases[$key]}"
  done
  for level in $run_levels; do
    echo "  $level: CPU seconds/bytes compressed by phase: ${phase_cost[$name.$level]:--}"
  done
  echo "  headroom: (-mx=9 - result) / (-mx=9 - $best_label); targets: default >= 0.90, fast >= 0.75"
  if [ "$knows_noblocks" = 1 ]; then
    for level in $levels; do
      awk -v with="${runs[$name.$level]}" -v stage="${stage_runs[$name.$level]}" -v level="$level" \
        'BEGIN { printf "  %s: the block stages add %.3f to the runs (%d of %d; target: at most %s)\n",
                 level, stage / (with - stage), stage, with, (level == "default" ? "0.25" : "0.50") }'
      awk -v all="${cpu[$name.$level]}" -v stage="${stage_cpu[$name.$level]}" -v level="$level" \
        'BEGIN { if (all == "-" || all + 0 == 0) exit
                 printf "  %s: the block stages take %.3f of the CPU seconds (%.2f of %.2f; target: at most %s)\n",
                 level, stage / all, stage, all, (level == "default" ? "0.25" : "0.35") }'
    done
  else
    echo "  (this build has no /noblocks: no block stage to compare)"
  fi

  # The plot: per level, the bytes each stage's own result has (points) and the bytes kept
  # after it (lines), against -mx=9 and the best-known archive.
  plot="plot"
  for level in $levels; do
    # Each stage at its own place on the x axis, so that the levels' stages line up.
    awk 'BEGIN { n = split("one-shots quick-search full-search block-stage", known); for (i = 1; i <= n; i++) x[known[i]] = i - 1 }
         { if (!($1 in x)) x[$1] = n++; print x[$1], $2, $3, $1 }' "$work/$name/$level.stages" > "$work/$name/$level.plot"
    echo "  $level stages (own bytes, kept after it): $(awk '{ printf "%s %s %s; ", $1, $2, $3 }' "$work/$name/$level.stages")"
    plot="$plot \"$work/$name/$level.plot\" using 1:3 with linespoints title \"$level: kept after the stage\","
    plot="$plot \"$work/$name/$level.plot\" using 1:2 with points pointtype 6 title \"$level: the stage's own result\","
  done
  plot="$plot $mx9 with lines dashtype 2 title \"7zz -mx=9\", $best with lines dashtype 3 title \"$best_label\""
  gnuplot <<PLOT
set terminal pngcairo size 820,520 noenhanced
set output "$out/blocks-$name.png"
set title "$name: bytes after each stage"
set ylabel "bytes"
set xrange [-0.5:3.5]
set xtics ("7-Zip's one-shots" 0, "quick search" 1, "full search" 2, "block stage" 3)
set format y "%.0f"
set offsets 0, 0, graph 0.05, graph 0.05
set grid
set key below maxcols 2
$plot
PLOT
  echo "  plot: $out/blocks-$name.png"
done
