#!/bin/sh
# Submits a Quillmark run to Slurm: a job array of <tasks> shards that search the files,
# then the assembling run as a job that starts when every shard has succeeded. The
# assembling run uses /cluster: its long archiver runs (the group phase) become job steps,
# one CPU each, on QUILLMARK_ASSEMBLE_TASKS tasks (default 32: more seldom help, see the
# model in doc/benchmarks.md).
#   contrib/slurm/submit.sh <tasks> [<quillmark switches>] <archive name>
# Run it in the folder of the archive, on a file system every node shares. QUILLMARK names
# the program (default: quillmark on PATH); sbatch's own variables (SBATCH_PARTITION,
# SBATCH_TIMELIMIT, ...) and SLURM_CPUS_PER_TASK-style options reach both jobs.
set -eu
if [ $# -lt 2 ]; then
  echo "usage: $0 <tasks> [<quillmark switches>] <archive name>" >&2
  exit 2
fi
tasks="$1"
shift
assemble_tasks="${QUILLMARK_ASSEMBLE_TASKS:-32}"
for count in "$tasks" "$assemble_tasks"; do
  case "$count" in
    '' | *[!0-9]* | 0) echo "$0: the number of tasks must be a whole number above 0" >&2; exit 2 ;;
  esac
done
job_script="$(cd "$(dirname "$0")" && pwd)/quillmark-job.sh"
shards=$(sbatch --parsable --export=ALL,QUILLMARK_SHARDS="$tasks" \
  --array="0-$((tasks - 1))" --job-name=quillmark-shards "$job_script" "$@")
shards="${shards%%;*}"
echo "Shards: job $shards (array 0-$((tasks - 1)))"
assembling=$(sbatch --parsable --dependency="afterok:$shards" --job-name=quillmark-assemble \
  --ntasks="$assemble_tasks" --cpus-per-task=1 "$job_script" /cluster "$@")
assembling="${assembling%%;*}"
echo "Assembling run: job $assembling"
