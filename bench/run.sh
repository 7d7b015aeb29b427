#!/bin/bash
# Benchmark: rebuilds an archive of files every Debian machine has, one run at a time and with
# one run per core, and prints wall time, archiver runs, their CPU seconds and the bytes they
# compressed (from the report, /report#), the program's own share of the wall time (time in
# which no archiver run was in flight) and the final size of each.
# The machine's own noise is large, so the pair of runs is repeated and the median ratio counts.
# Usage: bench/run.sh [build folder] [repetitions, default 3]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
repetitions="${2:-3}"
[ -x "$build/quillmark" ] || scripts/build.sh
cores="$(nproc)"
work="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

. bench/archive.sh
make_bench_archive

# The program reports (/timing) how much of its wall time no archiver run was in flight.
run_once() {  # jobs -> sets wall, runs, cpu, data, size, overhead
  local jobs="$1"
  rm -f "$work/bench (qlmk final best).7z" "$work/report.jsonl"
  "$build/quillmark" "/j$jobs" /timing "/report:$work/report.jsonl" "$work/bench" > "$work/out.txt"
  runs=$(grep -ao '[0-9][0-9]* archiver runs' "$work/out.txt" | tail -1 | cut -d' ' -f1)
  read -r cpu data _ <<< "$(python3 bench/blocks_report.py cost "$work/report.jsonl")"
  size=$(stat -c %s "$work/bench (qlmk final best).7z")
  local timing
  timing=$(grep -a '^Timing:' "$work/out.txt" | tail -1)
  wall=$(echo "$timing" | awk '{ print $2 }')
  overhead=$(echo "$timing" | sed 's/.*(\(.*\)%) outside.*/\1/')
}

# The runs alternate between /j1 and /j<cores>, and each pair gives a ratio, so that a drift
# in the machine's speed weighs on both sides alike.
ratios=()
for _ in $(seq "$repetitions"); do
  for jobs in 1 "$cores"; do
    run_once "$jobs"
    printf '  /j%-3s wall %8.2f s  archiver runs %6s  CPU %9s s  compressed %11s bytes  own overhead %5s%%  final size %s bytes\n' \
      "$jobs" "$wall" "$runs" "$cpu" "$data" "$overhead" "$size"
    [ "$jobs" = 1 ] && serial_wall=$wall
  done
  [ "$cores" -gt 1 ] && ratios+=("$(awk -v a="$wall" -v b="$serial_wall" 'BEGIN { printf "%.3f", a / b }')")
done
if [ "$cores" -gt 1 ]; then
  printf 'wall-time ratio /j%s : /j1 per pair: %s; median %s\n' "$cores" "${ratios[*]}" \
    "$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
fi
