#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/processor_count.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> file_text(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

#ifdef __linux__
// The processors in this process's affinity mask (taskset, a container's cpuset, Slurm's
// binding); a mask larger than the first guess is asked for again with room for more.
std::optional<unsigned> affinity_processors() {
  for (int size = 1024; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(size));
    if (set == nullptr) return std::nullopt;
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(size));
    CPU_ZERO_S(bytes, set);
    const bool read = sched_getaffinity(0, bytes, set) == 0;
    const int count = read ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (read) return count > 0 ? std::optional<unsigned>(static_cast<unsigned>(count)) : std::nullopt;
    if (errno != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

// The smallest CPU quota of this process's control group and the groups above it.
std::optional<double> cgroup_quota() {
  const auto cgroup = file_text("/proc/self/cgroup");
  const auto mountinfo = file_text("/proc/self/mountinfo");
  if (!cgroup || !mountinfo) return std::nullopt;
  std::optional<double> smallest;
  for (const cgroup_folder& found : cpu_cgroup_folders(*cgroup, *mountinfo)) {
    // From the hierarchy's root down to the process's own group: a parent's quota binds too.
    fs::path folder = found.mount;
    std::vector<fs::path> levels = {folder};
    for (const auto& part : found.folder.lexically_relative(found.mount)) {
      if (part == "." || part.empty()) continue;
      levels.push_back(folder /= part);
    }
    for (const auto& level : levels) {
      std::optional<double> quota;
      if (found.v2) {
        if (const auto text = file_text(level / "cpu.max")) quota = cgroup2_cpu_max(*text);
      } else {
        const auto limit = file_text(level / "cpu.cfs_quota_us");
        const auto period = file_text(level / "cpu.cfs_period_us");
        if (limit && period) quota = cgroup1_cfs_quota(*limit, *period);
      }
      if (quota && (!smallest || *quota < *smallest)) smallest = quota;
    }
  }
  return smallest;
}
#else
std::optional<unsigned> affinity_processors() { return std::nullopt; }
std::optional<double> cgroup_quota() { return std::nullopt; }
#endif

}  // namespace

processor_count usable_processors() {
  processor_limits limits;
  limits.machine = std::max(1u, std::thread::hardware_concurrency());
  limits.affinity = affinity_processors();
  limits.quota = cgroup_quota();
  limits.slurm = slurm_cpus_per_task(std::getenv("SLURM_JOB_ID"), std::getenv("SLURM_CPUS_PER_TASK"));
  return combine_limits(limits);
}

}  // namespace qm
