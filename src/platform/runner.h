#pragma once
// One archiver run as a value, and the interface that performs runs.
// Only implementations of `runner` start processes.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct run_request {
  std::string program;
  std::vector<std::string> args;
  std::filesystem::path working_dir;  // empty: the current folder
  std::filesystem::path output;       // the archive this run writes, when it writes one
  std::uint64_t memory_estimate = 0;  // peak bytes the run may need (0: unknown, small)
  std::uint64_t data_bytes = 0;       // the bytes it compresses (0: none, or a listing)
  // On an interrupt the run is first asked to end (SIGINT), and killed only when it does
  // not: a launcher such as srun then ends the work it started elsewhere.
  bool ask_to_stop = false;
  // A time budget's end: a run still going then is ended (as on an interrupt), not awaited.
  std::optional<std::chrono::steady_clock::time_point> stop_at = std::nullopt;
};

struct run_result {
  int exit_status = -1;  // -1: the process could not be started
  std::string error_text;
  bool interrupted = false;
  // The run could not be carried out where it was sent (a batch system refused or lost it):
  // its message. The archiver's outcome is then unknown, so it must not count as a failed run.
  std::string launch_error;
  bool out_of_time = false;  // ended at request.stop_at: its outcome is unknown
  // What the run cost in processor time: the user and system seconds of the program (0 where
  // none was started). A launcher charges the time of the work it started elsewhere.
  double cpu_seconds = 0;
  bool succeeded() const { return exit_status == 0 && !interrupted && !out_of_time && launch_error.empty(); }
};

// Receives the run's standard output in pieces as it arrives.
using output_sink = std::function<void(std::string_view piece)>;

class runner {
 public:
  virtual ~runner() = default;
  // Blocks until the run has ended. May be called from several threads at once.
  virtual run_result run(const run_request& request, const output_sink& on_output) = 0;
  // Whether the run takes this machine's memory and processors (rather than a cluster's).
  virtual bool runs_here(const run_request&) const { return true; }
  // Whether the program was asked to stop (Ctrl-C): no further run may start its work, and
  // a run that ended may have been cut short by it. By default the process-wide interrupt.
  virtual bool interrupt_requested() const;
};

// Starts the real archiver as a child process (no shell in between).
class process_runner final : public runner {
 public:
  run_result run(const run_request& request, const output_sink& on_output) override;
};

// Counts the runs that pass through it, the time in which at least one was in flight (the
// rest of the wall time is the program's own work), and what they cost: processor seconds and
// the bytes they were given to compress.
class counting_runner final : public runner {
 public:
  explicit counting_runner(runner& inner) : inner_(inner) {}
  run_result run(const run_request& request, const output_sink& on_output) override;
  bool runs_here(const run_request& request) const override { return inner_.runs_here(request); }
  bool interrupt_requested() const override { return inner_.interrupt_requested(); }
  std::uint64_t count() const { return count_; }
  std::uint64_t finished() const { return finished_; }
  std::chrono::steady_clock::duration busy() const;
  // The durations of the finished runs added up.
  std::chrono::steady_clock::duration run_time() const;
  // The processor seconds of the finished runs added up.
  double cpu_seconds() const;
  // The bytes the runs were given to compress (`run_request::data_bytes`), as each started.
  std::uint64_t data_bytes() const { return data_bytes_; }

 private:
  runner& inner_;
  std::atomic<std::uint64_t> count_{0};
  std::atomic<std::uint64_t> finished_{0};
  std::atomic<std::uint64_t> data_bytes_{0};
  mutable std::mutex mutex_;
  unsigned in_flight_ = 0;
  std::chrono::steady_clock::time_point busy_since_;
  std::chrono::steady_clock::duration busy_{0};
  std::chrono::steady_clock::duration run_time_{0};
  double cpu_seconds_ = 0;
};

}  // namespace qm
