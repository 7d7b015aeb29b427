#pragma once
// One archiver run as a value, and the interface that performs runs.
// Only implementations of `runner` start processes.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct run_request {
  std::string program;
  std::vector<std::string> args;
  std::filesystem::path working_dir;  // empty: the current folder
  std::filesystem::path output;       // the archive this run writes, when it writes one
};

struct run_result {
  int exit_status = -1;  // -1: the process could not be started
  std::string error_text;
  bool interrupted = false;
  bool succeeded() const { return exit_status == 0 && !interrupted; }
};

// Receives the run's standard output in pieces as it arrives.
using output_sink = std::function<void(std::string_view piece)>;

class runner {
 public:
  virtual ~runner() = default;
  // Blocks until the run has ended. May be called from several threads at once.
  virtual run_result run(const run_request& request, const output_sink& on_output) = 0;
};

// Starts the real archiver as a child process (no shell in between).
class process_runner final : public runner {
 public:
  run_result run(const run_request& request, const output_sink& on_output) override;
};

// Counts the runs that pass through it, and the time in which at least one was in flight
// (the rest of the wall time is the program's own work).
class counting_runner final : public runner {
 public:
  explicit counting_runner(runner& inner) : inner_(inner) {}
  run_result run(const run_request& request, const output_sink& on_output) override;
  std::uint64_t count() const { return count_; }
  std::uint64_t finished() const { return finished_; }
  std::chrono::steady_clock::duration busy() const;

 private:
  runner& inner_;
  std::atomic<std::uint64_t> count_{0};
  std::atomic<std::uint64_t> finished_{0};
  mutable std::mutex mutex_;
  unsigned in_flight_ = 0;
  std::chrono::steady_clock::time_point busy_since_;
  std::chrono::steady_clock::duration busy_{0};
};

}  // namespace qm
