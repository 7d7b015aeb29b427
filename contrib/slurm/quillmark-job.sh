#!/bin/sh
# One task of a Quillmark run on Slurm. As a task of a job array it searches its shard of
# the files (/shard:<task>/<tasks>) and writes their records; as a plain job it is the
# assembling run, which finds the records of every shard and builds the archive (with
# /cluster, its long runs as job steps on the job's tasks).
# Submit both with submit.sh; the arguments are Quillmark's own (switches, archive names).
#SBATCH --job-name=quillmark
set -eu
program="${QUILLMARK:-quillmark}"
# Use the cores Slurm gave the task, not every core of the node. A /j given by the user
# comes later and wins. Under /cluster the program takes the allocation's CPUs itself.
jobs=""
if [ -n "${SLURM_CPUS_PER_TASK:-}" ]; then jobs="/j$SLURM_CPUS_PER_TASK"; fi
for argument in "$@"; do
  case "$argument" in /cluster | /cluster:*) jobs="" ;; esac
done
if [ -n "${SLURM_ARRAY_TASK_ID:-}" ]; then
  # QUILLMARK_SHARDS is set by submit.sh, so that a task resubmitted alone
  # (sbatch --array=1 ...) still knows how many shards there are.
  shards="${QUILLMARK_SHARDS:-$SLURM_ARRAY_TASK_COUNT}"
  exec "$program" $jobs "/shard:$SLURM_ARRAY_TASK_ID/$shards" "$@"
fi
exec "$program" $jobs "$@"
