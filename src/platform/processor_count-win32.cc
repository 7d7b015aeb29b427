#include <windows.h>

#include <algorithm>
#include <bitset>
#include <climits>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/processor_count.h"

namespace qm {
namespace {

// JOB_OBJECT_CPU_RATE_CONTROL_MIN_MAX_RATE, which not every SDK's headers name: the rate is
// then a minimum (low word) and a maximum (high word) in place of CpuRate.
constexpr DWORD cpu_rate_min_max = 0x10;

// The processors of the groups this process runs in: within one group its affinity mask
// (a job object's affinity shows there too); across groups every processor of each.
std::optional<unsigned> affinity_processors() {
  const HANDLE process = GetCurrentProcess();
  USHORT count = 0;
  GetProcessGroupAffinity(process, &count, nullptr);
  if (count == 0) return std::nullopt;
  std::vector<USHORT> groups(count);
  if (!GetProcessGroupAffinity(process, &count, groups.data())) return std::nullopt;
  if (count == 1) {
    DWORD_PTR mask = 0, machine_mask = 0;
    if (!GetProcessAffinityMask(process, &mask, &machine_mask)) return std::nullopt;
    const auto ones = std::bitset<sizeof(DWORD_PTR) * CHAR_BIT>(mask).count();
    return ones > 0 ? std::optional<unsigned>(static_cast<unsigned>(ones)) : std::nullopt;
  }
  unsigned total = 0;
  for (USHORT i = 0; i < count; ++i) total += GetActiveProcessorCount(groups[i]);
  return total > 0 ? std::optional<unsigned>(total) : std::nullopt;
}

// A job object's hard cap on CPU time, in processors: its rate is in hundredths of a percent
// of the whole machine.
std::optional<double> job_quota(unsigned machine) {
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION info{};
  if (!QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &info, sizeof(info), nullptr)) {
    return std::nullopt;
  }
  if ((info.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) == 0) return std::nullopt;
  DWORD rate = 0;
  if ((info.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP) != 0) {
    rate = info.CpuRate;
  } else if ((info.ControlFlags & cpu_rate_min_max) != 0) {
    rate = HIWORD(info.CpuRate);
  }
  if (rate == 0 || rate >= 10000) return std::nullopt;
  return static_cast<double>(rate) / 10000.0 * machine;
}

}  // namespace

processor_count usable_processors() {
  processor_limits limits;
  const DWORD machine = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  limits.machine = machine > 0 ? static_cast<unsigned>(machine) : std::max(1u, std::thread::hardware_concurrency());
  limits.affinity = affinity_processors();
  limits.quota = job_quota(limits.machine);
  limits.slurm = slurm_cpus_per_task(std::getenv("SLURM_JOB_ID"), std::getenv("SLURM_CPUS_PER_TASK"));
  return combine_limits(limits);
}

}  // namespace qm
