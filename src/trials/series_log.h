#pragma once
// What each series of trials took: its runs and how long each lasted, for the report and for
// a model of the same run on more CPUs (bench/model.py).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qm {

struct series_record {
  std::string first_label;          // names the series: its first trial's label
  std::size_t trials = 0;           // in the series
  std::size_t judged = 0;           // judged before it ended (a stop ends it early)
  std::uint64_t data_bytes = 0;     // what its first trial compresses
  double wall_seconds = 0;          // from its start until its last run ended
  std::vector<double> run_seconds;  // each run started, in trial order (none for a trial the memo knew)
};

// Filled by the trial engine on the thread that runs the series, emptied by whoever reports.
class series_log {
 public:
  void add(series_record record) { records_.push_back(std::move(record)); }
  std::vector<series_record> take() { return std::exchange(records_, {}); }
  // The series added since the last take, in order.
  const std::vector<series_record>& records() const { return records_; }

 private:
  std::vector<series_record> records_;
};

}  // namespace qm
