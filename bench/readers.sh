#!/bin/bash
# The cost of each reader profile: the bytes a result for "/compat#" takes against no profile,
# on bench/blocks.sh's archives (blocks, bench, winprog; bench/archive.sh), at each level.
# Prints, for each archive, the size of "7zz a -mx=9" (the input) and of the result for each
# profile, with its cost in bytes and in percent against no profile, and whether the result
# opens with the readers "Opens with" names.
# Usage: bench/readers.sh [build folder] [archives: "blocks bench winprog"]
# Environment: JOBS (default 2); LEVELS (default "fast"; "fast default" adds the default);
# PROFILES (default: every profile); CPUS (default "8,9": the processors every run is held to).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
archives="${2:-blocks bench winprog}"
jobs="${JOBS:-2}"
levels="${LEVELS:-fast}"
cpus="${CPUS:-8,9}"
profiles="${PROFILES:-1602 2300 libarchive libarchive3.7 libarchive3.8 unar py7zr py7zr0.11 sharpcompress jbinding}"
scripts/setup.sh bench
[ -x "$build/quillmark" ] || scripts/build.sh
program="$(cd "$build" && pwd)/quillmark"
archiver="$(command -v 7zz || command -v 7z)"
work="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-readers-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

. bench/archive.sh
make_files() {  # name
  local files="$work/$1/files"
  case "$1" in
    blocks) blocks_files "$files" ;;
    bench) bench_files "$files" ;;
    winprog) winprog_files "$files" ;;
    *) echo "unknown archive: $1" >&2; exit 2 ;;
  esac
}

# The size of the result for one profile ("any": none) at one level.
run_profile() {  # name level profile
  local name="$1" level="$2" profile="$3" switches=("/j$jobs" /q)
  [ "$level" = fast ] && switches+=(/fast)
  [ "$profile" != any ] && switches+=("/compat$profile")
  rm -f "$work/$name/$name (qlmk"*
  taskset -c "$cpus" "$program" "${switches[@]}" "$work/$name/$name" > "$work/$name/$level-$profile.txt"
  stat -c %s "$work/$name/$name (qlmk final best).7z"
  rm -f "$work/$name/$name (qlmk"*
}

for name in $archives; do
  make_files "$name"
  (cd "$work/$name/files" && taskset -c "$cpus" "$archiver" a -bso0 -bsp0 -mx=9 "$work/$name/$name.7z" .) > /dev/null
  echo "$name: $(find "$work/$name/files" -type f | wc -l) files, $(du -sb "$work/$name/files" | cut -f1) bytes;" \
    "7zz a -mx=9: $(stat -c %s "$work/$name/$name.7z") bytes"
  for level in $levels; do
    any=$(run_profile "$name" "$level" any)
    printf '  %-8s %-14s %10s bytes  %s\n' "$level" "no profile" "$any" \
      "$(grep -a '^Opens with' "$work/$name/$level-any.txt" | cut -c 13-)"
    for profile in $profiles; do
      bytes=$(run_profile "$name" "$level" "$profile")
      awk -v p="$profile" -v l="$level" -v b="$bytes" -v a="$any" \
        'BEGIN { printf "  %-8s %-14s %10d bytes  %+7d (%+.2f%%)\n", l, p, b, b - a, (b - a) * 100 / a }'
    done
  done
done
