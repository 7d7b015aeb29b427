#!/bin/bash
# Benchmark: rebuilds an archive of files every Debian machine has, one run at a time and with
# one run per core, and prints wall time, archiver runs, the program's own share of the wall
# time (time in which no archiver run was in flight) and the final size of each.
# Usage: bench/run.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
[ -x "$build/quillmark" ] || scripts/build.sh
archiver="$(command -v 7zz || command -v 7z)"
cores="$(nproc)"
work="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/files/bin" "$work/files/text" "$work/files/audio"
for program in cat ls cp; do cp "/usr/bin/$program" "$work/files/bin/"; done
cp /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/Apache-2.0 "$work/files/text/"
for page in /usr/share/man/man1/ls.1.gz /usr/share/man/man1/cp.1.gz; do
  [ -f "$page" ] && gzip -dc "$page" > "$work/files/text/$(basename "$page" .gz)"
done
"$build/samples/make_wave" "$work/files/audio/tone.wav"
(cd "$work/files" && "$archiver" a -bso0 -bsp0 -mx=9 "$work/bench.7z" bin text audio)
echo "Benchmark archive: $(stat -c %s "$work/bench.7z") bytes, $(find "$work/files" -type f | wc -l) files, $cores cores"

# Every archiver run goes through this wrapper, which logs when it started and ended.
cat > "$work/timed-archiver" <<WRAPPER
#!/bin/bash
started=\$EPOCHREALTIME
"$archiver" "\$@"
status=\$?
echo "\$started \$EPOCHREALTIME" >> "\$QUILLMARK_BENCH_LOG"
exit \$status
WRAPPER
chmod +x "$work/timed-archiver"

# Seconds in which at least one run of the log was in flight.
busy_seconds() {
  sort -n "$1" | awk '{ if (NR == 1 || $1 > end) { if (NR > 1) busy += end - start; start = $1; end = $2 }
                        else if ($2 > end) end = $2 }
                      END { busy += end - start; printf "%.3f", busy }'
}

run_once() {  # jobs, wrapper ("" or the wrapper) -> sets wall, runs, size
  local jobs="$1" wrapper="$2"
  rm -f "$work/bench (qlmk final best).7z"
  local switches=("/j$jobs")
  [ -n "$wrapper" ] && switches+=("/l$wrapper")
  local start end
  start=$(date +%s.%N)
  "$build/quillmark" "${switches[@]}" "$work/bench" > "$work/out.txt"
  end=$(date +%s.%N)
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  runs=$(grep -o '[0-9]* archiver runs' "$work/out.txt" | tail -1 | cut -d' ' -f1)
  size=$(stat -c %s "$work/bench (qlmk final best).7z")
}

declare -A walls
for jobs in 1 "$cores"; do
  run_once "$jobs" ""
  walls[$jobs]=$wall
  plain_wall=$wall plain_runs=$runs plain_size=$size
  export QUILLMARK_BENCH_LOG="$work/log-$jobs"
  : > "$QUILLMARK_BENCH_LOG"
  run_once "$jobs" "$work/timed-archiver"
  busy=$(busy_seconds "$QUILLMARK_BENCH_LOG")
  overhead=$(awk -v w="$wall" -v b="$busy" 'BEGIN { printf "%.2f", 100 * (w - b) / w }')
  printf '/j%-3s wall %7.2f s  archiver runs %6s  own overhead %5s%%  final size %s bytes\n' \
    "$jobs" "$plain_wall" "$plain_runs" "$overhead" "$plain_size"
done
if [ "$cores" -gt 1 ]; then
  printf 'wall-time ratio /j%s : /j1 = %.3f\n' "$cores" "$(awk -v a="${walls[$cores]}" -v b="${walls[1]}" 'BEGIN { print a / b }')"
fi
