#!/bin/bash
# Runs one program on fixed inputs at every level and keeps what a change of the code must not
# change: each result's bytes (its SHA-256), the lines the program printed and its report,
# with wall times and CPU figures masked. Given the folder of an earlier run (BASELINE), it
# compares and fails on any difference, so a refactoring can be shown to decide nothing anew.
#   inputs  sample  the bundled sample (scripts/make-sample.sh);
#           blocks  the block benchmark's files (bench/archive.sh blocks_files), also the scale
#                   benchmark's small size, as a 7z archive made by 7zz a -mx=9;
#           medium  the scale benchmark's medium files (scale_files medium), likewise.
#   The inputs are kept in <out folder>/inputs and taken from BASELINE's when it has them.
#   levels  fast (/fast), default, time (/time:1h: the budget's road with a budget that never
#           binds) and cluster (the default under /cluster in a job of JOBS tasks on a one-node
#           Slurm cluster started here, as root; on the sample every run that compresses
#           anything is a step, /cluster:0).
# Usage: bench/same-results.sh <program> [out folder]
# Environment: INPUTS (default "sample blocks medium"), LEVELS (default "fast default time
# cluster"), JOBS (default 4: /j#, and the cluster job's tasks), BASELINE (an earlier run's out
# folder: compare with it; the inputs and levels it lacks are reported, not failed).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
program="$(realpath "$1")"
out="${2:-$(mktemp -d "${TMPDIR:-/tmp}/quillmark-same.XXXXXX")}"
mkdir -p "$out"
out="$(realpath "$out")"
inputs="${INPUTS:-sample blocks medium}"
levels="${LEVELS:-fast default time cluster}"
jobs="${JOBS:-4}"
build="$(dirname "$program")"
work="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-same-work.XXXXXX")"
cluster_state="" pids=""
cleanup() {
  [ -z "$pids" ] || stop_daemons
  rm -rf "$work"
}
trap cleanup EXIT
. bench/archive.sh

make_input() {  # name folder: the input archive <folder>/<name>.7z
  case "$1" in
    sample) scripts/make-sample.sh "$build" "$2" > /dev/null ;;
    blocks) blocks_files "$2/files" > /dev/null 2>&1 ;;
    medium) scale_files "$2/files" medium > /dev/null 2>&1 ;;
    *) echo "same-results: no input named $1" >&2; exit 2 ;;
  esac
  if [ "$1" != sample ]; then
    (cd "$2/files" && 7zz a -bso0 -bsp0 -mx=9 "$2/$1.7z" .)
  fi
}

# What may differ from run to run of one program: times and CPU figures, and the count of the
# per-file phase's runs and their bytes, which with several at once include the runs started
# after a series' stop and never judged (so the totals too).
mask() {
  sed -E -e 's/[0-9]+:[0-9]{2}:[0-9]{2}/T/g' -e 's/[0-9]+(\.[0-9]+)? CPU (seconds|s)/N CPU \2/g' \
    -e 's/^(Result: .*), [0-9]+ archiver runs/\1, N archiver runs/' \
    -e 's/[0-9]+ bytes compressed \([0-9.]+ times/N bytes compressed (N times/' \
    -e 's/[0-9]+(\.[0-9]+)? (wall )?(seconds|s|min|ms)\b/N \3/g' -e 's|/quillmark-same-work\.[A-Za-z0-9]+|/WORK|g'
}
mask_report() {
  python3 - "$1" << 'PY'
import json, sys
def clean(value):
    if isinstance(value, dict):
        return {key: ("N" if any(word in key for word in ("seconds", "wall", "time", "elapsed"))
                      else clean(item)) for key, item in value.items()}
    if isinstance(value, list):
        return [clean(item) for item in value]
    return value
report = clean(json.load(open(sys.argv[1])))
runs = report.get("archiver_runs") or {}
for key in ("total", "data_bytes"):
    if key in runs: runs[key] = "N"
for phase in runs.get("phases", []):
    if phase.get("phase") == "files":
        phase["runs"] = phase["data_bytes"] = "N"
print(json.dumps(report, indent=1, sort_keys=True))
PY
}

run_level() {  # input level folder
  local input="$1" level="$2" folder="$3" status=0
  local -a switches=("/j$jobs" "/report$folder/report.json")
  case "$level" in
    fast) switches+=(/fast) ;;
    default) ;;
    time) switches+=(/time:1h) ;;
    cluster)
      switches=("/report$folder/report.json" /cluster)
      # Every run a step on the sample; on larger inputs the default threshold, or the steps'
      # own start would take hours.
      [ "$input" != sample ] || switches=("/report$folder/report.json" /cluster:0) ;;
    *) echo "same-results: no level named $level" >&2; exit 2 ;;
  esac
  if [ "$level" = cluster ]; then
    [ -n "$cluster_state" ] || start_cluster
    (cd "$folder" && QUILLMARK="$program" sbatch --wait --quiet --ntasks="$jobs" --output=job.out \
      --error=job.err "$cluster_state/job.sh" "${switches[@]}" "$input.7z") || status=$?
    mv "$folder/job.out" "$folder/stdout"
    mv "$folder/job.err" "$folder/stderr"
  else
    (cd "$folder" && "$program" "${switches[@]}" "$input.7z" > stdout 2> stderr) || status=$?
  fi
  local name="$input-$level"
  {
    echo "status $status"
    if [ -f "$folder/$input (qlmk final best).7z" ]; then
      echo "result $(sha256sum < "$folder/$input (qlmk final best).7z" | cut -d' ' -f1) $(stat -c %s "$folder/$input (qlmk final best).7z")"
    else
      echo "result none"
    fi
  } > "$out/$name.result"
  mask < "$folder/stdout" > "$out/$name.stdout"
  mask < "$folder/stderr" > "$out/$name.stderr"
  if [ -f "$folder/report.json" ]; then mask_report "$folder/report.json" | mask > "$out/$name.report"; fi
  echo "$name: $(cat "$out/$name.result" | tr '\n' ' ')"
}

# A one-node cluster of our own (root only).
fail() { echo "same-results: $*" >&2; exit 1; }
start_cluster() {
  cluster_state="$work/slurm"
  mkdir -p "$cluster_state"
  chmod 755 "$cluster_state"
  scripts/setup.sh slurm
  local state="$cluster_state"
  # A port pair of this run's own (SLURM_TEST_PORT chooses it), so that runs side by side
  # each talk to their own cluster.
  SLURM_TEST_PORT="${SLURM_TEST_PORT:-$((20000 + ($$ % 10000) * 2))}"
  . scripts/one-node-slurm.sh
  cat > "$cluster_state/job.sh" << 'JOB'
#!/bin/sh
exec "$QUILLMARK" "$@"
JOB
  chmod 755 "$cluster_state/job.sh"
}

# The inputs are made once and kept with the outputs: files copied again get other times,
# and so another archive.
mkdir -p "$out/inputs"
for input in $inputs; do
  made="$work/$input"
  mkdir -p "$made"
  if [ -n "${BASELINE:-}" ] && [ -f "$BASELINE/inputs/$input.7z" ]; then
    cp -p "$BASELINE/inputs/$input.7z" "$made/"
  else
    make_input "$input" "$made"
  fi
  cp -p "$made/$input.7z" "$out/inputs/"
  for level in $levels; do
    folder="$work/runs/$input-$level"
    mkdir -p "$folder"
    chmod 755 "$work" "$work/runs" "$folder"
    cp -p "$made/$input.7z" "$folder/"
    run_level "$input" "$level" "$folder"
  done
done

echo "same-results: kept in $out"
[ -n "${BASELINE:-}" ] || exit 0
differ=0
for file in "$out"/*; do
  [ -f "$file" ] || continue
  name="$(basename "$file")"
  if [ ! -f "$BASELINE/$name" ]; then
    echo "same-results: $name is not in $BASELINE"
  elif ! diff -u "$BASELINE/$name" "$file" > "$work/diff"; then
    echo "same-results: $name differs:"
    head -n 40 "$work/diff"
    differ=1
  fi
done
[ "$differ" = 0 ] && echo "same-results: all the same as $BASELINE"
exit "$differ"
