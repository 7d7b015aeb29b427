#!/bin/bash
# Benchmark of /fast against the default search, side by side on four archives built from
# files every machine with the project's set-up has:
#   bench  the archive of bench/run.sh (three programs, two licences, two man pages, a wave);
#   small  many small texts and headers (under 64 KiB each) from /usr/include;
#   large  a large program (/usr/bin/cmake, about 9 MiB) and a large text;
#   audio  the wave of bench/run.sh, an ARM64 program (the 7za of 7-Zip 16.02, fetched by
#          scripts/fetch-7zip.sh), an x86-64 program (/usr/bin/ls) and two licences: groups whose
#          best LZMA parameters are far from 7-Zip's defaults.
# For each archive and configuration it prints the archiver runs, their CPU seconds and the bytes
# they compressed (from the report, /report#), the wall time, the final size
# and the saving against "7zz a -mx=9" of the same files (the input archive is exactly that),
# and the search's own result (the final archive is the smallest of it and 7-Zip's one-run
# archives), then /fast's share of the default's runs, CPU seconds and wall time and of its saving. Last, the per-file
# runs of /fast on the small-file archive with a tenth of its files, against all of them.
# Usage: bench/fast.sh [build folder] [configurations: "default fast"] [archives: "bench small large audio"]
# Environment: SMALL_FILES (default 200), SCALE_FILES (the larger count of the per-file runs
# comparison, default SMALL_FILES), LARGE_TEXT_KIB (default 1024), JOBS (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
configurations="${2:-default fast}"
archives="${3:-bench small large audio}"
small_files="${SMALL_FILES:-200}"
scale_files="${SCALE_FILES:-$small_files}"
large_text_kib="${LARGE_TEXT_KIB:-1024}"
jobs="${JOBS:-2}"
[ -x "$build/quillmark" ] || scripts/build.sh
program="$(cd "$build" && pwd)/quillmark"
archiver="$(command -v 7zz || command -v 7z)"
work="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-fast-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The files of each archive go to $work/<archive>/files; the archive is $work/<archive>/<archive>.7z.
. bench/archive.sh
make_bench() { bench_files "$work/bench/files"; }

# The first <count> headers under 64 KiB, in a fixed order, under their own relative paths.
make_small() {  # name count
  local files="$work/$1/files"
  mkdir -p "$files"
  # (into a file first: "head" would end the pipe early, which "pipefail" takes for a failure)
  (cd /usr/include && find . -type f -size -64k -size +0 | LC_ALL=C sort > "$work/headers.txt")
  head -n "$2" "$work/headers.txt" |
    while read -r path; do
      mkdir -p "$files/$(dirname "$path")"
      cp "/usr/include/$path" "$files/$path"
    done
}

make_large() { large_files "$work/large/files" "$large_text_kib"; }
make_audio() { audio_files "$work/audio/files"; }

pack() {  # name
  (cd "$work/$1/files" && "$archiver" a -bso0 -bsp0 -mx=9 "$work/$1/$1.7z" .)
}

declare -A runs cpu data wall size searched
run_config() {  # name configuration
  local name="$1" configuration="$2" report="$work/$1/$2.jsonl"
  local switches=("/j$jobs" /timing "/report:$report")
  [ "$configuration" = fast ] && switches+=(/fast)
  rm -f "$work/$name/$name (qlmk final best).7z" "$report"
  "$program" "${switches[@]}" "$work/$name/$name" > "$work/$name/$configuration.txt"
  runs[$name.$configuration]=$(grep -ao '[0-9][0-9]* archiver runs' "$work/$name/$configuration.txt" | tail -1 | cut -d' ' -f1)
  read -r cpu[$name.$configuration] data[$name.$configuration] _ <<< "$(python3 bench/blocks_report.py cost "$report")"
  wall[$name.$configuration]=$(grep -a '^Timing:' "$work/$name/$configuration.txt" | tail -1 | awk '{ print $2 }')
  size[$name.$configuration]=$(stat -c %s "$work/$name/$name (qlmk final best).7z")
  # The search's own archive, before 7-Zip's one-run archives of the same files compete with it.
  searched[$name.$configuration]=$(grep -a "^the search's result - size: " "$work/$name/$configuration.txt" | tail -1 | awk '{ print $NF }' || true)
}

# Per-file runs: the line /fast prints after its per-file search.
per_file_runs() {  # name
  rm -f "$work/$1/$1 (qlmk final best).7z"
  "$program" "/j$jobs" /fast "$work/$1/$1" | grep -ao 'Per-file search: [0-9]* archiver runs' | awk '{ print $3 }'
}

percent() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (1 - a / b) * 100 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf (b > 0 ? "%.4f" : "-"), (b > 0 ? a / b : 0) }'; }

for name in $archives; do
  case "$name" in
    bench) make_bench ;;
    small) make_small small "$small_files" ;;
    large) make_large ;;
    audio) make_audio ;;
  esac
  pack "$name"
  mx9=$(stat -c %s "$work/$name/$name.7z")
  echo "$name: $(find "$work/$name/files" -type f | wc -l) files, $(du -sb "$work/$name/files" | cut -f1) bytes;" \
    "7zz a -mx=9: $mx9 bytes"
  for configuration in $configurations; do
    run_config "$name" "$configuration"
    key="$name.$configuration"
    printf '  %-8s archiver runs %7s  CPU %9s s  compressed %11s bytes  wall %9.2f s  final size %10s bytes  saving against -mx=9 %6s%%  (search %s bytes)\n' \
      "$configuration" "${runs[$key]}" "${cpu[$key]}" "${data[$key]}" "${wall[$key]}" "${size[$key]}" \
      "$(percent "${size[$key]}" "$mx9")" "${searched[$key]:--}"
  done
  if [ -n "${runs[$name.default]:-}" ] && [ -n "${runs[$name.fast]:-}" ]; then
    default_saving=$((mx9 - ${size[$name.default]}))
    fast_saving=$((mx9 - ${size[$name.fast]}))
    printf '  /fast : default  runs %s  CPU seconds %s  wall time %s  saving kept %s (targets: runs at most 0.050, wall time at most 0.100, saving kept at least 0.900)\n' \
      "$(ratio "${runs[$name.fast]}" "${runs[$name.default]}")" \
      "$(ratio "${cpu[$name.fast]}" "${cpu[$name.default]}")" \
      "$(ratio "${wall[$name.fast]}" "${wall[$name.default]}")" "$(ratio "$fast_saving" "$default_saving")"
  fi
done

case " $configurations " in *" fast "*)
  tenth=$(( (scale_files + 9) / 10 ))
  make_small few "$tenth"
  pack few
  make_small many "$scale_files"
  pack many
  few_runs=$(per_file_runs few)
  many_runs=$(per_file_runs many)
  echo "/fast per-file runs: $tenth files $few_runs, $scale_files files $many_runs;" \
    "ratio $(ratio "$many_runs" "$few_runs") (target: at most 3)"
  ;;
esac
