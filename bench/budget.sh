#!/bin/bash
# What a time budget buys: on each archive, the default search's wall time W and result,
# then /time runs with budgets of 1/32, 1/16, 1/8, 1/4, 1/2 and 1 of W. For each budget it
# prints the saving against "7zz a -mx=9" of the same files, the share of the default's
# saving it kept, the wall time and how far past the budget the run ended (target: within
# 5 % of the budget or 10 s, whichever is more), and plots saving against budget with
# gnuplot into <out>/budget-<archive>.png.
# Every run starts without the records of the runs before.
# Usage: bench/budget.sh [build folder] [archives: "bench audio large"] [out folder: doc]
# Environment: JOBS (default 2), LARGE_TEXT_KIB (default 1024).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
archives="${2:-bench audio large}"
out="$(mkdir -p "${3:-doc}" && cd "${3:-doc}" && pwd)"
jobs="${JOBS:-2}"
large_text_kib="${LARGE_TEXT_KIB:-1024}"
[ -x "$build/quillmark" ] || scripts/build.sh
command -v gnuplot > /dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gnuplot-nox > /dev/null
program="$(cd "$build" && pwd)/quillmark"
archiver="$(command -v 7zz || command -v 7z)"
work="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-budget-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

. bench/archive.sh
make_files() {  # name
  local files="$work/$1/files"
  case "$1" in
    bench) bench_files "$files" ;;
    large) large_files "$files" "$large_text_kib" ;;
    audio) audio_files "$files" ;;
    *) echo "unknown archive: $1" >&2; exit 2 ;;
  esac
}

# Runs quillmark on the archive with the switches given; sets run_wall (seconds, measured
# around the process) and run_size (the final archive's bytes).
run_once() {  # name switches...
  local name="$1"; shift
  rm -f "$work/$name/$name (qlmk"*
  local started ended
  started=$(date +%s.%N)
  "$program" "/j$jobs" "$@" "$work/$name/$name" > "$work/$name/last.txt"
  ended=$(date +%s.%N)
  run_wall=$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.2f", b - a }')
  run_size=$(stat -c %s "$work/$name/$name (qlmk final best).7z")
}

for name in $archives; do
  make_files "$name"
  (cd "$work/$name/files" && "$archiver" a -bso0 -bsp0 -mx=9 "$work/$name/$name.7z" .)
  mx9=$(stat -c %s "$work/$name/$name.7z")
  run_once "$name"
  default_wall=$run_wall default_size=$run_size
  default_saving=$((mx9 - default_size))
  echo "$name: 7zz a -mx=9 $mx9 bytes; default search $default_size bytes in $default_wall s"
  data="$work/$name/budget.dat"
  echo "# share budget_s wall_s past_s saving_pct share_of_default" > "$data"
  printf '  %-6s %9s %9s %9s %8s %10s %9s  %s\n' share budget wall past margin size saving "of default's"
  for share in 1/32 1/16 1/8 1/4 1/2 1; do
    budget=$(awk -v w="$default_wall" -v s="$share" 'BEGIN { split(s, p, "/"); b = w * p[1] / (p[2] ? p[2] : 1); printf "%d", (b < 1 ? 1 : b + 0.5) }')
    run_once "$name" "/time:${budget}s"
    past=$(awk -v w="$run_wall" -v b="$budget" 'BEGIN { printf "%.2f", w - b }')
    margin=$(awk -v b="$budget" 'BEGIN { m = b * 0.05; printf "%.2f", (m > 10 ? m : 10) }')
    saving=$(awk -v s="$run_size" -v m="$mx9" 'BEGIN { printf "%.3f", (1 - s / m) * 100 }')
    kept=$(awk -v s="$run_size" -v m="$mx9" -v d="$default_saving" 'BEGIN { printf "%.3f", (d > 0 ? (m - s) / d : 0) }')
    within=$(awk -v p="$past" -v m="$margin" 'BEGIN { print (p <= m ? "within" : "PAST THE MARGIN") }')
    printf '  %-6s %8ss %8ss %8ss %7ss %10s %8s%%  %s  (%s)\n' "$share" "$budget" "$run_wall" "$past" "$margin" \
      "$run_size" "$saving" "$kept" "$within"
    echo "$share $budget $run_wall $past $saving $kept" >> "$data"
  done
  gnuplot <<PLOT
set terminal pngcairo size 720,420 noenhanced
set output "$out/budget-$name.png"
set title "$name: saving against 7zz -mx=9 by time budget (default: $default_wall s, $default_size bytes)"
set xlabel "time budget, share of the default search's wall time"
set ylabel "share of the default's saving"
set logscale x 2
set xrange [1.0/48:1.5]
set yrange [0:*]
set grid
set key bottom right
plot "$data" using (\$2 / $default_wall):6 with linespoints title "/time", 1 with lines dashtype 2 title "default", 0.9 with lines dashtype 3 title "90 %"
PLOT
  echo "  plot: $out/budget-$name.png"
done
