#!/bin/bash
# Where a job step pays: the start-up of a Slurm job step (srun as /cluster starts it, of a
# program that does nothing) against the length of one 7-Zip run of a per-file trial on data
# of growing size. Runs of less data than the point where the run outlasts the step's
# start-up stay local under /cluster (its threshold, /cluster:#). Run it inside an allocation:
#   salloc --ntasks=2 bench/step-cost.sh        (or sbatch --ntasks=2 --wrap bench/step-cost.sh)
# Environment: REPEAT (runs per figure, default 10), SAMPLE (a file to take the data from,
# default /usr/bin/cmake, else the largest program in /usr/bin).
set -euo pipefail
[ -n "${SLURM_JOB_ID:-}" ] || { echo "$0: run it inside a Slurm allocation (salloc or sbatch)" >&2; exit 1; }
repeat="${REPEAT:-10}"
sample="${SAMPLE:-/usr/bin/cmake}"
[ -f "$sample" ] || sample="$(ls -S /usr/bin/* | head -n 1)"
archiver="$(command -v 7zz || command -v 7z)"
work="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-step-cost.XXXXXX")"
trap 'rm -rf "$work"' EXIT
step=(srun --ntasks=1 --nodes=1 --cpus-per-task=1 --exact --mem=100M --quiet --unbuffered --quit-on-interrupt
  --job-name=quillmark-7zip --)

seconds_per_run() { # <command>...: the mean wall time of one run, over $repeat runs
  local start end
  start=$(date +%s.%N)
  for _ in $(seq "$repeat"); do "$@" > /dev/null; done
  end=$(date +%s.%N)
  echo "($end - $start) / $repeat" | bc -l
}
here=$(seconds_per_run /bin/true)
in_step=$(seconds_per_run "${step[@]}" /bin/true)
printf 'a program that does nothing: %.3f s here, %.3f s as a job step: a step costs %.3f s more\n' \
  "$here" "$in_step" "$(echo "$in_step - $here" | bc -l)"
for kib in 16 64 256 512 1024 2048 4096; do
  head -c $((kib * 1024)) "$sample" > "$work/data"
  trial() { rm -f "$work/t.7z"; "$archiver" a -bso0 -bsp0 -t7z -mx=9 -mmt=off -m0=LZMA2:d=512m:mc=4294967295:fb=5 "$work/t.7z" "$work/data"; }
  printf '7-Zip on %5s KiB: %.3f s\n' "$kib" "$(seconds_per_run trial)"
done
