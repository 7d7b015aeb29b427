#!/bin/bash
# Benchmark of resuming: rebuilds the benchmark archive uninterrupted, then again with an
# interrupt (Ctrl-C) at about half that wall time followed by the same command, which goes on
# from the records and the group checkpoint. Prints each total against the uninterrupted
# run's wall time, the records' own cost (from /timing), and checks that both final archives
# are the same bytes. Pairs alternate so that the machine's drift weighs on both alike.
# Usage: bench/resume.sh [build folder] [repetitions, default 3]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
repetitions="${2:-3}"
[ -x "$build/quillmark" ] || scripts/build.sh
build="$(cd "$build" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
. bench/archive.sh
make_bench_archive

now() { date +%s.%N; }
records_share() { grep -a '^Records:' "$1" | tail -1 | sed 's/.*(\(.*\)%).*/\1/'; }

ratios=()
shares=()
for _ in $(seq "$repetitions"); do
  rm -f "$work/bench (qlmk final best).7z"
  start=$(now)
  "$build/quillmark" /timing "$work/bench" > "$work/whole.txt"
  whole=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')
  shares+=("$(records_share "$work/whole.txt")")
  mv "$work/bench (qlmk final best).7z" "$work/whole.7z"

  half=$(awk -v w="$whole" 'BEGIN { printf "%.2f", w / 2 }')
  start=$(now)
  "$build/quillmark" /timing "$work/bench" > "$work/first.txt" &
  pid=$!
  sleep "$half"
  kill -INT "$pid"
  wait "$pid" || true
  "$build/quillmark" /timing "$work/bench" > "$work/second.txt"
  total=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')
  cmp -s "$work/whole.7z" "$work/bench (qlmk final best).7z" || { echo "the resumed run made another archive" >&2; exit 1; }
  recalled=$(grep -c '^\[recorded\] -> No Filter' "$work/second.txt" || true)
  checkpoint=$(grep -ao 'Groups 1 to [0-9]* of [0-9]*' "$work/second.txt" || echo "no checkpoint used")
  ratio=$(awk -v a="$total" -v b="$whole" 'BEGIN { printf "%.3f", a / b }')
  ratios+=("$ratio")
  printf '  uninterrupted %7.2f s (records %s%%)  interrupted at %6.2f s + resumed: %7.2f s  ratio %s  (%s files from records, %s)\n' \
    "$whole" "${shares[-1]}" "$half" "$total" "$ratio" "$recalled" "$checkpoint"
  rm -f "$work/bench (qlmk final best).7z" "$work/whole.7z"
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf 'interrupted and resumed : uninterrupted, per pair: %s; median %s\n' "${ratios[*]}" "$(median "${ratios[@]}")"
printf 'records share of the uninterrupted wall time: %s%%; median %s%%\n' "${shares[*]}" "$(median "${shares[@]}")"
