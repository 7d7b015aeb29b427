# Starts a one-node Slurm cluster (as root): munged, slurmctld and slurmd with a minimal
# configuration in the folder $state, on ports of our own. Sourced; the caller defines
# `state`, `fail <message>` and `pids` (the daemons started are added to it, for the caller
# to stop with stop_daemons) and gets SLURM_CONF exported.

# Stops the daemons in $pids: each asked first, killed after five seconds.
stop_daemons() {
  for pid in $pids; do kill "$pid" 2> /dev/null || true; done
  for pid in $pids; do
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2> /dev/null || break; sleep 0.5; done
    kill -9 "$pid" 2> /dev/null || true
  done
}

# Ports of our own, so that no other Slurm on the machine is disturbed (SLURM_TEST_PORT
# chooses another pair, for two of these tests at once).
ctld_port="${SLURM_TEST_PORT:-16817}"
slurmd_port=$((ctld_port + 1))
host="$(hostname -s)"

mungekey -c -k "$state/munge.key" > /dev/null 2>&1 || dd if=/dev/urandom of="$state/munge.key" bs=1024 count=1 2> /dev/null
chmod 600 "$state/munge.key"
munged -F -f --key-file="$state/munge.key" --socket="$state/munge.socket" --pid-file="$state/munged.pid" \
  --log-file="$state/munged.log" --seed-file="$state/munged.seed" > "$state/munged.out" 2>&1 &
pids="$pids $!"

mkdir -p "$state/ctld" "$state/spool"
# MinJobAge=0 keeps every job's record (the cluster lives for one test): sbatch --wait then
# looks every 2 seconds, where with the default it waits 2, 8, then 32 seconds between looks.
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
MinJobAge=0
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
