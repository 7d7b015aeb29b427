#pragma once
// Running single archiver commands with the progress display.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "archiver/console.h"
#include "archiver/run.h"

namespace qm {

// Runs one command and keeps the status line up to date: label, then the bar.
run_result run_with_progress(runner& run, console& out, const run_request& request, const std::string& label);
// The same with the series' progress prefix before the label at every redraw.
run_result run_with_progress_prefixed(runner& run, console& out, const run_request& request, const std::string& label,
                                      const std::string& prefix);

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
