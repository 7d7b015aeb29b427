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
  for pid in $pids; do kill "$pid" 2> /dev/null || true; done
  for pid in $pids; do
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2> /dev/null || break; sleep 0.5; done
    kill -9 "$pid" 2> /dev/null || true
  done
  rm -rf "$state"
}
trap stop_cluster EXIT
fail() {
  echo "test-slurm: $*" >&2
  for log in "$state"/*.log; do [ -f "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }; done
  exit 1
}

# Ports of our own, so that no other Slurm on the machine is disturbed.
ctld_port=16817
slurmd_port=16818
host="$(hostname -s)"

mungekey -c -k "$state/munge.key" > /dev/null 2>&1 || dd if=/dev/urandom of="$state/munge.key" bs=1024 count=1 2> /dev/null
chmod 600 "$state/munge.key"
munged -F -f --key-file="$state/munge.key" --socket="$state/munge.socket" --pid-file="$state/munged.pid" \
  --log-file="$state/munged.log" --seed-file="$state/munged.seed" > "$state/munged.out" 2>&1 &
pids="$pids $!"

mkdir -p "$state/ctld" "$state/spool"
cat > "$state/slurm.conf" << CONF
ClusterName=quillmarktest
SlurmctldHost=$host
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$state/munge.socket
CredType=cred/munge
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
StateSaveLocation=$state/ctld
SlurmdSpoolDir=$state/spool
SlurmctldPidFile=$state/slurmctld.pid
SlurmdPidFile=$state/slurmd.pid
SlurmctldLogFile=$state/slurmctld.log
SlurmdLogFile=$state/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
MailProg=/bin/true
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
NodeName=$host CPUs=$(nproc) State=UNKNOWN
PartitionName=quillmark Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$state/slurm.conf"
for _ in $(seq 1 20); do [ -S "$state/munge.socket" ] && break; sleep 0.5; done
[ -S "$state/munge.socket" ] || fail "munged did not start"
slurmctld -D -f "$SLURM_CONF" > "$state/slurmctld.out" 2>&1 &
pids="$pids $!"
slurmd -D -f "$SLURM_CONF" > "$state/slurmd.out" 2>&1 &
pids="$pids $!"
ready=""
for _ in $(seq 1 60); do
  if sinfo -h -o '%T' 2> /dev/null | grep -q '^idle'; then ready=yes; break; fi
  sleep 1
done
[ -n "$ready" ] || fail "the one-node cluster did not come up"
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
submitted="$(QUILLMARK="$build/quillmark" "$root/contrib/slurm/submit.sh" 3 "$@" in)" || fail "submitting failed"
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
