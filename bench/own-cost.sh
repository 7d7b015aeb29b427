#!/bin/bash
# The program's own cost: the processor seconds it takes itself, outside the archiver runs,
# against those of the runs, on inputs of many tiny files, where the runs are cheapest and
# what the program does per file, per group and per run shows most. Each input is a folder
# of <count> files of four kinds (Python sources cut to 1,500 bytes, small PNG icons, the
# first 2 KiB of x86-64 libraries, manual pages cut to 1,200 bytes), the same on the same
# machine. For each count and level it prints the archiver runs, the program's own CPU
# seconds, the runs' CPU seconds, the own share of all (the target: a few percent), and the
# own CPU milliseconds per file and per run; the own cost grows with the files as the work
# does when these stay flat from count to count.
# Usage: bench/own-cost.sh [build folder] [counts: "2000"]
# Environment: JOBS (default 2); LEVELS (default "fast default"); KEEP=1 keeps the work
# folder (its path is printed) with the runs' outputs.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
counts="${2:-2000}"
jobs="${JOBS:-2}"
levels="${LEVELS:-fast default}"
scripts/setup.sh bench
[ -x "$build/quillmark" ] || scripts/build.sh program
program="$(cd "$build" && pwd)/quillmark"
work="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-own-cost.XXXXXX")"
if [ "${KEEP:-0}" = 1 ]; then echo "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi

tiny_files() {  # folder count
  local out="$1" count="$2" number=0 file
  mkdir -p "$out/py" "$out/icons" "$out/bin" "$out/man"
  find /usr/lib/python3.11 -name '*.py' -size +2k | LC_ALL=C sort | sed -n "1,$((count * 3 / 10))p" > "$work/.list"
  while IFS= read -r file; do number=$((number + 1)); head -c 1500 "$file" > "$out/py/$number.py"; done < "$work/.list"
  find /usr/share/icons -name '*.png' -size -3k | LC_ALL=C sort | sed -n "1,$((count * 2 / 10))p" > "$work/.list"
  while IFS= read -r file; do number=$((number + 1)); cp "$file" "$out/icons/$number.png"; done < "$work/.list"
  find /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so.*' -type f -size +16k | LC_ALL=C sort |
    sed -n "1,$((count / 10))p" > "$work/.list"
  while IFS= read -r file; do number=$((number + 1)); head -c 2048 "$file" > "$out/bin/$number.so"; done < "$work/.list"
  # Manual pages fill up the count, whatever the other kinds found.
  find /usr/share/man/man1 -name '*.1.gz' | LC_ALL=C sort | sed -n "1,$((count - number))p" > "$work/.list"
  while IFS= read -r file; do
    number=$((number + 1))
    gzip -dc "$file" | head -c 1200 > "$out/man/$number.1" || true  # head ends the pipe early
  done < "$work/.list"
  rm "$work/.list"
}

printf '%-6s %-8s %8s %8s %9s %7s %8s %8s\n' files level runs "own CPU" "runs CPU" "own %" "ms/file" "ms/run"
for count in $counts; do
  tiny_files "$work/$count/files" "$count"
  files=$(find "$work/$count/files" -type f | wc -l)
  for level in $levels; do
    switches=("/j$jobs" /timing)
    case "$level" in
      fast) switches+=(/fast) ;;
      default) ;;
      *) echo "unknown level: $level" >&2; exit 2 ;;
    esac
    output="$work/$count/$level.txt"
    read -r own children <<< "$(python3 bench/own_cpu.py "$output" "$program" "${switches[@]}" "$work/$count/files")"
    runs=$(grep -a '^Result:' "$output" | sed -E 's/.* ([0-9]+) archiver runs.*/\1/')
    rm -f "$work/$count/files (folder) (qlmk"*
    awk -v f="$files" -v l="$level" -v r="$runs" -v o="$own" -v c="$children" 'BEGIN {
      printf "%-6s %-8s %8d %8.2f %9.2f %6.1f%% %8.2f %8.3f\n", f, l, r, o, c, 100 * o / (o + c), 1000 * o / f, 1000 * o / r }'
  done
done
