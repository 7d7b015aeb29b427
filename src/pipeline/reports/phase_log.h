#pragma once
// The archiver runs, wall time and cost of each phase of an input, with its series of trials.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/reports/archive_report.h"
#include "platform/runner.h"
#include "trials/series_log.h"

namespace qm {

// Files each phase, when the next begins or the log ends, for the report.
class phase_log {
 public:
  phase_log(const counting_runner& counter, series_log& series, std::vector<phase_tally>& phases)
      : counter_(counter), series_(series), phases_(phases) {}
  ~phase_log() { end(); }
  phase_log(const phase_log&) = delete;
  phase_log& operator=(const phase_log&) = delete;

  void begin(std::string name) {
    end();
    current_ = std::move(name);
    runs_at_start_ = counter_.count();
    run_time_at_start_ = counter_.run_time();
    cpu_seconds_at_start_ = counter_.cpu_seconds();
    data_bytes_at_start_ = counter_.data_bytes();
    series_.take();  // those of the phase before, should it have been cut short
    started_ = std::chrono::steady_clock::now();
  }
  void end() {
    if (current_.empty()) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const double run_seconds = std::chrono::duration<double>(counter_.run_time() - run_time_at_start_).count();
    phases_.push_back({std::move(current_), counter_.count() - runs_at_start_, seconds, run_seconds, series_.take(),
                       counter_.cpu_seconds() - cpu_seconds_at_start_, counter_.data_bytes() - data_bytes_at_start_});
    current_.clear();
  }

 private:
  const counting_runner& counter_;
  series_log& series_;
  std::vector<phase_tally>& phases_;
  std::string current_;
  std::uint64_t runs_at_start_ = 0;
  std::chrono::steady_clock::duration run_time_at_start_{0};
  double cpu_seconds_at_start_ = 0;
  std::uint64_t data_bytes_at_start_ = 0;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace qm
