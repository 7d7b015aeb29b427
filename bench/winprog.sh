#!/bin/bash
# The Windows-program benchmark: a program folder as Windows programs ship (bench/archive.sh,
# winprog_files: 112 PE DLLs and EXEs of x86-64 and 32-bit x86, 42 code-page tables, an .inf
# and a licence, 156 files, about 44 MB), packed by "7zz a -mx=9" into <out>/winprog.7z (the
# input the levels rebuild: bench/blocks.sh build winprog), and beside it the command lines
# people use, each as typed (7-Zip's threads: run under "taskset -c A,B", two) and with one
# thread ("-mmt=off", as the program runs its rivals), and the hand-made floor
# (bench/winprog-best.sh). For each it prints the bytes, the CPU seconds (user + system) and
# the share of the headroom from "-mx=9" (as typed) to the floor it takes.
# Usage: bench/winprog.sh [out folder: a work folder, removed unless KEEP=1]
# Environment: KEEP=1 keeps the work folder (its path is printed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh bench
archiver="$(command -v 7zz || command -v 7z)"
work="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-winprog-bench.XXXXXX")"
if [ "${KEEP:-0}" = 1 ]; then echo "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi
out="$(mkdir -p "${1:-$work}" && cd "${1:-$work}" && pwd)"
. bench/archive.sh

# The command lines: 7-Zip's own, its manual's example, and the forms of the one repackers
# copy from forums, with and without its parts.
forms=(
  "-mx=9"
  "-mx=9 -m0=PPMd"
  "-t7z -m0=lzma -mx=9 -mfb=64 -md=32m -ms=on"
  "-mx=9 -mqs=on"
  "-mx=9 -myx=9"
  "-mx=9 -mfb=273"
  "-mx=9 -mfb=273 -mqs=on"
  "-m0=lzma2 -mx=9 -mfb=273 -md=64m -ms=on -mqs=on -myx=9"
  "-m0=lzma2 -mx=9 -mfb=273 -md=1536m -ms=on -myx=9"
  "-m0=lzma2 -mx=9 -mfb=273 -md=1536m -ms=on -mqs=on"
  "-m0=lzma2 -mx=9 -mfb=273 -md=1536m -ms=on -mqs=on -myx=9"
)

files="$work/winprog/files"
winprog_files "$files"
echo "winprog: $(find "$files" -type f | wc -l) files ($(find "$files" -type f \( -name '*.dll' -o -name '*.exe' \) | wc -l) PE), $(du -sb "$files" | cut -f1) bytes; $(nproc) processors"

# Packs the folder with the switches and prints "<bytes> <CPU seconds>".
pack() {  # archive switches...
  local archive="$1" TIMEFORMAT='%3U %3S'
  shift
  rm -f "$archive"
  # shellcheck disable=SC2068
  { time (cd "$files" && "$archiver" a -bso0 -bsp0 $@ "$archive" . > /dev/null); } 2> "$work/.time"
  echo "$(stat -c %s "$archive") $(awk '{ printf "%.1f", $1 + $2 }' "$work/.time")"
}
share() {  # mx9 result floor
  awk -v m="$1" -v r="$2" -v b="$3" 'BEGIN { if (m > b) printf "%.3f", (m - r) / (m - b); else print "-" }'
}

read -r mx9 mx9_cpu <<< "$(pack "$out/winprog.7z" -mx=9)"
bench/winprog-best.sh "$files" "$work/best.7z" > "$work/best.txt"
floor=$(stat -c %s "$work/best.7z")
echo "input: $out/winprog.7z ($mx9 bytes, $mx9_cpu CPU s: 7zz a -mx=9); hand-made floor: $floor bytes"
printf '  %-60s %10s %7s %7s %10s %7s %7s\n' "command line" bytes "CPU s" share "-mmt=off" "CPU s" share
for form in "${forms[@]}"; do
  read -r typed typed_cpu <<< "$(pack "$work/form.7z" "$form")"
  read -r single single_cpu <<< "$(pack "$work/form.7z" "$form" -mmt=off)"
  printf '  %-60s %10s %7s %7s %10s %7s %7s\n' "7zz a $form" "$typed" "$typed_cpu" "$(share "$mx9" "$typed" "$floor")" \
    "$single" "$single_cpu" "$(share "$mx9" "$single" "$floor")"
done
sed 's/^/  floor: /' "$work/best.txt"
