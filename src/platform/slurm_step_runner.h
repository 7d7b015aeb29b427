#pragma once
// Runs inside a Slurm allocation ("/cluster"): a run worth sending becomes a job step
// ("srun" with one task on one CPU of the allocation and the run's memory), short runs stay
// on this machine. The srun commands go through an inner runner, so everything here but
// the processes themselves can be tried without Slurm.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/file_utils.h"
#include "platform/runner.h"

namespace qm {

struct slurm_allocation {
  std::string job_id;
  unsigned tasks = 1;                 // the CPUs the steps may use at once
  unsigned cpus_here = 1;             // this node's share, for the runs that stay here
  std::uint64_t memory_per_node = 0;  // bytes; 0 when the job's memory is not limited
};

// The value of an environment variable, or nothing when it is not set.
using environment_lookup = std::function<std::optional<std::string>(const char* name)>;

// The allocation this program runs in, or nothing outside one (no SLURM_JOB_ID).
std::optional<slurm_allocation> find_slurm_allocation(const environment_lookup& environment);
// The same, from this process's environment.
std::optional<slurm_allocation> current_slurm_allocation();

// A job step costs about half a second to start here (measured: doc/benchmarks.md), and 7-Zip
// compresses about 1 MB a second with these switches: a run that compresses less than this
// would spend more time on its step's start than on its work, so it stays here.
inline constexpr std::uint64_t default_send_from_bytes = 512 * 1024;

struct step_policy {
  std::uint64_t send_from_bytes = default_send_from_bytes;
  // A step Slurm refuses or loses is started again, after a pause, `attempts` times in all;
  // one killed for its memory at once, with twice the memory, up to what the job has on a
  // node (those attempts are not counted among the others).
  unsigned attempts = 3;
  std::chrono::milliseconds first_pause{2000};  // before the second attempt; doubled after each
  std::string launcher = "srun";
  // How often the memory doubles at most when the job's memory per node is not known.
  unsigned memory_doublings = 16;
  // Removes what a lost step may have left of a run's output, so that the next attempt does
  // not build on it: the output file, and whatever the program keeps beside it that its
  // caller names.
  std::function<void(const std::filesystem::path&)> remove_output = [](const std::filesystem::path& output) {
    remove_file(output);
  };
  // The status of a run whose step ran out of memory with all the job has: the one its
  // program gives when it lacks memory (its caller names it), so that the run fails as on a
  // machine without the memory.
  int out_of_memory_status = 1;
};

// The srun command that runs `request` as a job step of its own, with the run's estimated
// memory or, when given, `memory` bytes (neither above what the job has on a node).
run_request step_request(const run_request& request, const slurm_allocation& allocation, const std::string& launcher,
                         std::optional<std::uint64_t> memory = std::nullopt);
// The memory of a step's next attempt after Slurm killed it for exceeding `memory`: twice
// as much, within what the job has on a node; nothing when it had that much already.
std::optional<std::uint64_t> more_step_memory(std::uint64_t memory, const slurm_allocation& allocation);

// What a finished srun tells: the archiver's own result (its exit status and error output),
// or that Slurm could not run it (the step was refused, lost, or could not start the program).
struct step_end {
  bool slurm_failed = false;
  bool out_of_memory = false;  // Slurm killed the step for exceeding its memory
  std::string slurm_message;   // Slurm's own lines, when it failed
  run_result archiver;        // when it did not
};
step_end read_step_end(const run_result& srun);

// Waits `pause`, or less: it ends as soon as `stop_early` says so (checked every 50 ms).
void pause_unless(std::chrono::milliseconds pause, const std::function<bool()>& stop_early);

class slurm_step_runner final : public runner {
 public:
  // Waits before a step is started again; ends at once when its second argument says so
  // (an interrupt, or the run's stop time).
  using pause_function = std::function<void(std::chrono::milliseconds, const std::function<bool()>&)>;

  slurm_step_runner(runner& inner, slurm_allocation allocation, step_policy policy, pause_function pause);
  slurm_step_runner(runner& inner, slurm_allocation allocation, step_policy policy);

  run_result run(const run_request& request, const output_sink& on_output) override;
  bool runs_here(const run_request& request) const override;
  bool interrupt_requested() const override { return inner_.interrupt_requested(); }

 private:
  run_result run_here(const run_request& request, const output_sink& on_output);
  run_result run_as_step(const run_request& request, const output_sink& on_output);

  runner& inner_;
  const slurm_allocation allocation_;
  const step_policy policy_;
  const pause_function pause_;
  std::mutex mutex_;
  std::condition_variable freed_;
  unsigned running_here_ = 0;
};

}  // namespace qm
