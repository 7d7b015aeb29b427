#pragma once
// A runner for tests: no processes. Each run is recorded, and the archive it names as
// its output is written as a 7z archive of a size the test decides (or the run fails).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/runner.h"

namespace qm::testing {

class scripted_runner : public runner {
 public:
  // The size of the archive the run leaves; nothing makes the run fail (exit status 2).
  using size_rule = std::function<std::optional<std::uint64_t>(const run_request&)>;

  explicit scripted_runner(size_rule rule) : rule_(std::move(rule)) {}

  run_result run(const run_request& request, const output_sink& on_output) override;
  // As Ctrl-C does to the real runner: from now on the runner reports the interrupt, and a
  // run asked for afterwards does not start but ends interrupted.
  void request_interrupt() { interrupted_ = true; }
  bool interrupt_requested() const override { return interrupted_; }

  // Every request seen, in the order the runs started.
  std::vector<run_request> requests() const;
  // The argument lists only, each joined with blanks.
  std::vector<std::string> command_lines() const;
  // Optional standard output of a run (e.g. a listing); the default is one progress line.
  std::function<std::string(const run_request&)> output;
  // Optional pause per run (tests of concurrency make runs finish out of order).
  std::function<std::chrono::milliseconds(const run_request&)> delay;
  // Optional clock the test drives (its size rule may move it on, as a run takes time): a run
  // whose stop_at has passed by it when the run ends was ended there, as the real runner does.
  std::function<std::chrono::steady_clock::time_point()> clock;
  // Optional processor seconds a run reports having cost (by default none).
  std::function<double(const run_request&)> cpu_seconds;

 private:
  size_rule rule_;
  std::atomic<bool> interrupted_{false};
  mutable std::mutex mutex_;
  std::vector<run_request> requests_;
};

// A 7z archive of no files, padded to `size` bytes (32, or 34 and more), that 7-Zip tests clean.
void write_minimal_seven_zip_archive(const std::filesystem::path& path, std::uint64_t size);

// The argument that contains `needle`, or "" (to find e.g. the "-m0=..." argument).
std::string argument_with(const run_request& request, const std::string& needle);

}  // namespace qm::testing
