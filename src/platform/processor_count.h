#pragma once
// How many processors this process may use, which is what "/j" defaults to: not the machine's
// count when an affinity mask, a control group's CPU quota (a container, a systemd unit), a
// Windows job object or a Slurm job step holds it to fewer.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct processor_count {
  unsigned usable = 1;   // at least 1
  unsigned machine = 1;  // the machine's logical processors
  // What holds the process below the machine's count ("the affinity mask"); empty when nothing.
  std::string limited_by;
};

// Reads this process's limits now.
processor_count usable_processors();

// The limits as read, each when there is one; the smallest wins, named, the first of equals.
struct processor_limits {
  unsigned machine = 1;
  std::optional<unsigned> affinity;  // processors in the affinity mask
  std::optional<double> quota;       // processors' worth of CPU time per period
  std::optional<unsigned> slurm;     // SLURM_CPUS_PER_TASK in a Slurm job
};
processor_count combine_limits(const processor_limits& limits);

// A quota as processors: rounded up (1.5 processors' time keeps two busy part of the time).
unsigned quota_processors(double quota);

// cgroup v2's "cpu.max" ("<quota> <period>" in microseconds, or "max <period>"): the quota in
// processors; nothing when unlimited or unreadable.
std::optional<double> cgroup2_cpu_max(std::string_view text);
// cgroup v1's "cpu.cfs_quota_us" (-1: unlimited) and "cpu.cfs_period_us".
std::optional<double> cgroup1_cfs_quota(std::string_view quota, std::string_view period);

// The folder of the control group that accounts this process's CPU time, from
// /proc/self/cgroup and /proc/self/mountinfo: the cgroup v2 folder, or v1's "cpu" controller
// folder; each folder above it up to the mount's root may hold a quota too.
struct cgroup_folder {
  std::filesystem::path folder;  // the process's own group
  std::filesystem::path mount;   // where the hierarchy is mounted: no quota above it is visible
  bool v2 = false;
};
std::vector<cgroup_folder> cpu_cgroup_folders(std::string_view proc_cgroup, std::string_view mountinfo);

// SLURM_CPUS_PER_TASK's value when the process runs in a Slurm job (SLURM_JOB_ID is set).
std::optional<unsigned> slurm_cpus_per_task(const char* job_id, const char* cpus_per_task);

}  // namespace qm
