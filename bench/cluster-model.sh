#!/bin/bash
# The model of /cluster (bench/model.py) checked here and applied: rebuilds the archive of
# bench/run.sh with /j1 and with /j2, each with a report, compares the model's prediction
# from the /j1 report with both measured wall times, then prints its predictions on 1 to
# 1,024 CPUs of a cluster for this archive and for an archive of 1 GB of the same kinds of
# files.
# Usage: bench/cluster-model.sh [build folder]
# Environment: STEP_SECONDS (a job step's start-up, default 0.5), LOCAL_CPUS (CPUs of the
# assembling node, default 2), SCALE_TO (bytes, default 1000000000), KEEP_REPORTS (a folder
# to keep the two reports in).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
step_seconds="${STEP_SECONDS:-0.5}"
local_cpus="${LOCAL_CPUS:-2}"
scale_to="${SCALE_TO:-1000000000}"
[ -x "$build/quillmark" ] || scripts/build.sh
work="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-model.XXXXXX")"
trap 'rm -rf "$work"' EXIT

. bench/archive.sh
make_bench_archive

for jobs in 1 2; do
  rm -f "$work/bench (qlmk final best).7z"
  "$build/quillmark" /q "/j$jobs" "/report:$work/j$jobs.jsonl" "$work/bench" > /dev/null
done
cluster=(--cluster --step-seconds "$step_seconds" --local-cpus "$local_cpus")
echo "== one machine, from the /j1 report, against the measured /j1 and /j2"
bench/model.py --check "$work/j1.jsonl" --check "$work/j2.jsonl" "$work/j1.jsonl"
echo "== /cluster, this archive"
bench/model.py "${cluster[@]}" "$work/j1.jsonl"
echo "== /cluster, an archive of $scale_to bytes of the same kinds of files"
bench/model.py "${cluster[@]}" --scale-to "$scale_to" "$work/j1.jsonl"
if [ -n "${KEEP_REPORTS:-}" ]; then cp "$work/j1.jsonl" "$work/j2.jsonl" "$KEEP_REPORTS/"; fi
