#!/bin/bash
# Whether a time budget's finish fits in its reserve on a large text: <MiB> MiB of C headers,
# stored in a 7z without compression (so reading the input is quick while testing a PPMd
# result is slow), rebuilt with /fast under /time. The finish tests the kept result; PPMd,
# which text usually keeps, decodes as slowly as it encodes. Prints the budget, the reserve
# the run kept, its wall time, how far past the budget it ended, the margin allowed
# (5 % of the budget or 10 s, whichever is more) and the result kept.
# Usage: bench/finish-reserve.sh [build folder] [MiB: 100] [budget seconds: 600]
# Environment: JOBS (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
mib="${2:-100}"
budget="${3:-600}"
jobs="${JOBS:-2}"
[ -x "$build/quillmark" ] || scripts/build.sh
program="$(cd "$build" && pwd)/quillmark"
archiver="$(command -v 7zz || command -v 7z)"
work="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-reserve-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Every header on the machine, one after the other, repeated until the size is reached (into a
# file first: "head" would end the pipe early, which "pipefail" takes for a failure).
mkdir -p "$work/files"
find /usr/include -type f -name '*.h' | LC_ALL=C sort | xargs cat > "$work/all-headers"
while [ "$(stat -c %s "$work/all-headers")" -lt $((mib * 1024 * 1024)) ]; do
  cat "$work/all-headers" "$work/all-headers" > "$work/twice" && mv "$work/twice" "$work/all-headers"
done
head -c $((mib * 1024 * 1024)) "$work/all-headers" > "$work/files/headers.txt"
rm "$work/all-headers"
(cd "$work/files" && "$archiver" a -bso0 -bsp0 -mx=0 "$work/text.7z" headers.txt)

started=$(date +%s.%N)
(cd "$work" && "$program" "/j$jobs" /fast "/time:${budget}s" "/report:$work/report.jsonl" text > "$work/out.txt")
ended=$(date +%s.%N)

python3 - "$work/report.jsonl" "$started" "$ended" "$budget" "$mib" <<'EOF'
import json, sys
report = json.loads(open(sys.argv[1]).readline())
started, ended, budget, mib = float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
wall = ended - started
margin = max(0.05 * budget, 10.0)
note = report["time_budget"]
print(f"{mib} MiB of text, stored; /fast /time:{budget:.0f}s")
print("| budget | reserve kept | wall time | past the budget | margin allowed | within | kept | ended |")
print("|---|---|---|---|---|---|---|---|")
print(f"| {budget:.0f} s | {note['reserve_seconds']:.1f} s | {wall:.1f} s | {wall - budget:+.1f} s | {margin:.0f} s "
      f"| {'yes' if wall - budget <= margin else 'NO'} | {report['result']['kept']} "
      f"| {note['ended_in'] if note['ended_search'] else 'nothing: the search fit'} |")
EOF
