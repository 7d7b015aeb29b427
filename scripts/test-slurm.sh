#!/bin/sh
# Proves the Slurm scripts on a real one-node cluster started here (as root): munged,
# slurmctld and slurmd with a minimal configuration in a private folder. A fixture archive
# is rebuilt by contrib/slurm/submit.sh with 3 shards, and the result must be byte for byte
# the one-machine result. Fails (never skips) when the cluster cannot start. Stops every
# daemon it started, by the process ids it recorded, and removes its state.
set -eu
cd "$(dirname "$0")/.."
root="$(pwd)"
scripts/setup.sh slurm
scripts/build.sh
build="$root/${BUILD_DIR:-build}"

state="$(mktemp -d /tmp/quillmark-slurm.XXXXXX)"
chmod 755 "$state"
pids=""
stop_cluster() {
  [ -z "$pids" ] || stop_daemons
  rm -rf "$state"
}
trap stop_cluster EXIT
fail() {
  echo "test-slurm: $*" >&2
  for log in "$state"/*.log; do [ -f "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }; done
  exit 1
}

. scripts/one-node-slurm.sh
echo "Slurm cluster up: $(sinfo -h -o '%P %D %T %N')"

# The fixture: a text, a wave (Delta wins) and a program, rebuilt with few trials per file.
fixture="$state/fixture"
mkdir -p "$fixture/docs" "$fixture/media" "$fixture/bin" "$fixture/empty"
cp samples/notes.txt "$fixture/docs/notes.txt"
"$build/samples/make_wave" "$fixture/media/tone.wav"
cp "$build/samples/sample_hello" "$fixture/bin/hello"
(cd "$fixture" && 7zz a -bso0 -bsp0 -mx=9 "$state/in.7z" docs media bin empty)
set -- /z2 /nobcj2 /nobcj1 /noarm64 /noarm /noarmt /noriscv /noia64 /noppc /nosparc /noexeppm /nodeflate

mkdir "$state/single" "$state/cluster"
chmod 755 "$state/cluster"
cp -p "$state/in.7z" "$state/single/in.7z"
cp -p "$state/in.7z" "$state/cluster/in.7z"
(cd "$state/single" && "$build/quillmark" "$@" in > quillmark.log) || fail "the one-machine run failed"

cd "$state/cluster"
submitted="$(QUILLMARK="$build/quillmark" QUILLMARK_ASSEMBLE_TASKS=2 "$root/contrib/slurm/submit.sh" 3 "$@" in)" ||
  fail "submitting failed"
echo "$submitted"
assembling="$(echo "$submitted" | sed -n 's/^Assembling run: job \([0-9]*\)$/\1/p')"
[ -n "$assembling" ] || fail "no assembling job in: $submitted"
job_state=""
for _ in $(seq 1 1800); do
  job_state="$(scontrol show job "$assembling" 2> /dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p')"
  case "$job_state" in
    COMPLETED | FAILED | CANCELLED | TIMEOUT | NODE_FAIL | OUT_OF_MEMORY | PREEMPTED) break ;;
  esac
  if scontrol show job "$assembling" 2> /dev/null | grep -q 'Reason=DependencyNeverSatisfied'; then
    job_state="DEPENDENCY_NEVER_SATISFIED"
    break
  fi
  sleep 1
done
cat slurm-*.out > "$state/jobs.log" 2> /dev/null || true
[ "$job_state" = COMPLETED ] || fail "the assembling job ended as '$job_state'; job output: $(cat "$state/jobs.log")"
for task in 0 1 2; do
  grep -q "shard $task of 3: " "$state/jobs.log" || fail "shard $task did not report"
done
cmp "$state/single/in (qlmk final best).7z" "$state/cluster/in (qlmk final best).7z" ||
  fail "the cluster's archive differs from the one-machine archive"
leftovers="$(ls -A "$state/cluster" | grep -v -e '^slurm-.*\.out$' -e '^in\.7z$' -e '^in (qlmk final best)\.7z$' || true)"
[ -z "$leftovers" ] || fail "left behind: $leftovers"
echo "test-slurm: the job array and the assembling job gave the one-machine archive, byte for byte"

# /cluster: a job of 2 tasks runs quillmark, whose runs go out as job steps (/cluster:40 sends
# the runs on the wave, 44 KiB: enough steps to show them, without a step for each of the
# fixture's thousand runs). 7-Zip is
# reached through a stand-in that notes the job step of each run (none in the batch step
# itself) and fails the runs whose arguments match a chosen pattern.
stand_in() { # <script> [<pattern of the runs that fail>]
  cat > "$1" << SCRIPT
#!/bin/sh
case "\$*" in
  ${2:-no-run-matches})
    echo "failed \${SLURM_STEP_ID:-none} \$*" >> "$1.log"
    echo "ERROR: the stand-in fails this run" >&2
    exit 2 ;;
esac
echo "\${SLURM_STEP_ID:-none} \$*" >> "$1.log"
exec 7zz "\$@"
SCRIPT
  chmod 755 "$1"
}
cat > "$state/cluster-job.sh" << 'JOB'
#!/bin/sh
exec "$QUILLMARK" "$@"
JOB
# Runs quillmark with the given arguments in an sbatch job of 2 tasks in folder $1 and waits
# for it; the job's output goes to $1/job.out. Fails when Slurm does not run the job.
cluster_job() { # <folder> <expected exit status> <quillmark arguments>...
  folder="$1"
  expected="$2"
  shift 2
  status=0
  (cd "$folder" && QUILLMARK="$build/quillmark" sbatch --wait --quiet --ntasks=2 --output=job.out \
    "$state/cluster-job.sh" "$@") || status=$?
  [ "$status" = "$expected" ] || fail "the /cluster job ended with status $status, not $expected: $(cat "$folder/job.out")"
}
only_left() { # <folder> <names that may be there>...
  folder="$1"
  shift
  ls -A "$folder" > "$state/names"
  while IFS= read -r name; do
    allowed=""
    for pattern in "$@"; do
      case "$name" in $pattern) allowed=yes ;; esac
    done
    [ -n "$allowed" ] || fail "left behind in $folder: $name"
  done < "$state/names"
}
steps_that_ran() { # <stand-in>: how many runs of 7-Zip ran in job steps
  grep -c '^[0-9]' "$1.log" || true
}

mkdir "$state/steps"
cp -p "$state/in.7z" "$state/steps/in.7z"
stand_in "$state/7zz-steps"
cluster_job "$state/steps" 0 /cluster:40 "/l$state/7zz-steps" "$@" in
cmp "$state/single/in (qlmk final best).7z" "$state/steps/in (qlmk final best).7z" ||
  fail "the /cluster archive differs from the one-machine archive"
steps="$(steps_that_ran "$state/7zz-steps")"
[ "$steps" -ge 10 ] || fail "only $steps runs of 7-Zip ran in job steps: $(cat "$state/7zz-steps.log")"
launched="$(grep -c "launch task StepId=[0-9]*\.[0-9]" "$state/slurmd.log" || true)"
[ "$launched" -ge "$steps" ] || fail "slurmd launched $launched job steps for $steps runs in steps"
only_left "$state/steps" in.7z job.out 'in (qlmk final best).7z'
echo "test-slurm: /cluster ran $steps runs of 7-Zip as job steps and gave the one-machine archive, byte for byte"


# A stand-in 7-Zip fails a chosen run. A trial (one fast-bytes trial of the first group, the
# wave's): the trial loses, as on one machine (the same stand-in gives the same archive
# there). Runs the input needs (every run of the first group: one must succeed): the input
# fails with the archiver's message, and only the records are left. Only the runs on the wave
# (44 KiB) are sent here (/cluster:40), which keeps the test short.
fail_trial='*:fb7:d512m*@.qlmk-1.lst'
fail_needed='*@.qlmk-1.lst'
for case in trial needed; do
  mkdir "$state/fail-$case" "$state/fail-$case-single"
  cp -p "$state/in.7z" "$state/fail-$case/in.7z"
  cp -p "$state/in.7z" "$state/fail-$case-single/in.7z"
done
stand_in "$state/7zz-fail-trial" "$fail_trial"
cluster_job "$state/fail-trial" 0 /cluster:40 "/l$state/7zz-fail-trial" "$@" in
grep -q -- "- failed: ERROR: the stand-in fails this run" "$state/fail-trial/job.out" ||
  fail "the failed trial was not reported: $(cat "$state/fail-trial/job.out")"
[ "$(grep -c '^failed [0-9]' "$state/7zz-fail-trial.log")" = 1 ] ||
  fail "the failing trial did not run once in a job step: $(cat "$state/7zz-fail-trial.log")"
stand_in "$state/7zz-fail-trial-single" "$fail_trial"
(cd "$state/fail-trial-single" && "$build/quillmark" "/l$state/7zz-fail-trial-single" "$@" in > quillmark.log) ||
  fail "the one-machine run with the failing trial failed"
cmp "$state/fail-trial-single/in (qlmk final best).7z" "$state/fail-trial/in (qlmk final best).7z" ||
  fail "with a failed trial the /cluster archive differs from the one-machine archive"
only_left "$state/fail-trial" in.7z job.out 'in (qlmk final best).7z'

stand_in "$state/7zz-fail-needed" "$fail_needed"
cluster_job "$state/fail-needed" 1 /cluster:40 "/l$state/7zz-fail-needed" "$@" in
grep -q "^ERROR: in: .*ERROR: the stand-in fails this run" "$state/fail-needed/job.out" ||
  fail "the input did not fail with the archiver's message: $(cat "$state/fail-needed/job.out")"
only_left "$state/fail-needed" in.7z job.out 'in (qlmk records).jsonl' 'in (qlmk checkpoint).7z'
echo "test-slurm: a failed run in a job step loses its trial, or fails the input that needs it"

# SIGTERM to the program (as Ctrl-C or the end of the time limit brings it) cancels the job
# steps in flight: here every run of the group phase hangs in its step. The records stay, and the job submitted
# again goes on from them to the same archive.
mkdir "$state/stopped"
cp -p "$state/in.7z" "$state/stopped/in.7z"
cat > "$state/7zz-hangs" << SCRIPT
#!/bin/sh
# The group phase's runs read the work folder's list files ("@.qlmk-1.lst"; the quick search's
# per-file batches read theirs by a full path); the per-file phase's are all recorded by then.
case "\${SLURM_STEP_ID:-none} \$*" in
  [0-9]*@.qlmk-*.lst*) echo "\$\$" >> "$state/7zz-hangs.pids"; exec sleep 600 ;;
esac
exec 7zz "\$@"
SCRIPT
chmod 755 "$state/7zz-hangs"
job="$(cd "$state/stopped" && QUILLMARK="$build/quillmark" sbatch --parsable --ntasks=2 --output=job.out \
  "$state/cluster-job.sh" /cluster:40 "/l$state/7zz-hangs" "$@" in)"
for _ in $(seq 1 120); do [ -s "$state/7zz-hangs.pids" ] && break; sleep 1; done
[ -s "$state/7zz-hangs.pids" ] || fail "no job step started: $(cat "$state/stopped/job.out")"
scancel --batch --signal=TERM "$job"
ended=""
for _ in $(seq 1 60); do
  if ! squeue -h -j "$job" 2> /dev/null | grep -q .; then ended=yes; break; fi
  sleep 1
done
[ -n "$ended" ] || fail "the job did not end after SIGTERM: $(squeue -s -j "$job")"
for pid in $(cat "$state/7zz-hangs.pids"); do
  ! kill -0 "$pid" 2> /dev/null || fail "a run of a job step still runs after SIGTERM (process $pid)"
done
grep -q "Interrupted" "$state/stopped/job.out" || fail "the program did not report the interrupt: $(cat "$state/stopped/job.out")"
only_left "$state/stopped" in.7z job.out 'in (qlmk records).jsonl' 'in (qlmk checkpoint).7z' 'in (qlmk quick checkpoint).7z'
[ -f "$state/stopped/in (qlmk records).jsonl" ] || fail "no records were kept for a resume"
cluster_job "$state/stopped" 0 /cluster:40 "$@" in
grep -q "\[recorded\]" "$state/stopped/job.out" || fail "the job submitted again did not go on from the records"
cmp "$state/single/in (qlmk final best).7z" "$state/stopped/in (qlmk final best).7z" ||
  fail "the resumed /cluster archive differs from the one-machine archive"
echo "test-slurm: SIGTERM cancelled the job steps in flight; the job submitted again went on to the same archive"
