#include "pipeline/reports/archive_progress.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <numeric>

#include "base/text_format.h"
#include "pipeline/reports/summary.h"

namespace qm {
namespace {

// The fixed cost per run keeps many tiny files from looking almost free beside one large file.
double weight(std::uint64_t bytes) {
  return static_cast<double>(bytes) + static_cast<double>(archive_progress::run_overhead_bytes);
}

double work_of(const planned_group& group) { return static_cast<double>(group.runs) * weight(group.data_bytes); }

double work_of(const std::vector<planned_group>& groups) {
  return std::accumulate(groups.begin(), groups.end(), 0.0,
                         [](double sum, const planned_group& group) { return sum + work_of(group); });
}

}  // namespace

archive_progress::archive_progress(clock now, run_count runs_finished)
    : now_(std::move(now)), runs_finished_(std::move(runs_finished)) {}

double archive_progress::seconds_since(std::chrono::steady_clock::time_point start) const {
  return std::max(0.0, std::chrono::duration<double>(now_() - start).count());
}

// Called with mutex_ held. The baseline depends on the phase, and a counter below it gives 0
// instead of wrapping around.
std::uint64_t archive_progress::runs_in_current() const {
  const std::uint64_t runs = runs_finished_();
  const std::uint64_t start = phase_ == phase::groups ? runs_at_group_start_ : runs_at_file_start_;
  return runs > start ? runs - start : 0;
}

void archive_progress::start_files(std::vector<std::uint64_t> sizes) {
  std::lock_guard lock(mutex_);
  sizes_ = std::move(sizes);
  weight_total_ = 0;
  for (const std::uint64_t size : sizes_) weight_total_ += weight(size);
  phase_ = phase::files;
  files_started_ = now_();
}

void archive_progress::start_file() {
  std::lock_guard lock(mutex_);
  // Calls beyond the announced files are ignored, which keeps current_file_ - 1 a valid index.
  // current_file_ counts from 1, and 0 means none has started.
  if (current_file_ >= sizes_.size()) return;
  ++current_file_;
  file_open_ = true;
  runs_at_file_start_ = runs_finished_();
}

void archive_progress::finish_file() {
  std::lock_guard lock(mutex_);
  if (!file_open_) return;
  const std::uint64_t runs = runs_in_current();
  const double file_weight = weight(sizes_[current_file_ - 1]);
  weight_done_ += file_weight;
  ++files_done_;
  file_runs_done_ += runs;
  // Two runs on a file of weight 1000 add 2000 here but only 1000 to weight_done_: one measures
  // effort, the other coverage.
  run_work_done_ += static_cast<double>(runs) * file_weight;
  file_open_ = false;
}

void archive_progress::start_batched_files(std::size_t count) {
  std::lock_guard lock(mutex_);
  // Only the count matters in this phase, which gives no estimate, so the sizes are zeros.
  sizes_.assign(count, 0);
  phase_ = phase::batched_files;
  files_started_ = now_();
}

void archive_progress::plan_groups(std::vector<planned_group> groups) {
  std::lock_guard lock(mutex_);
  groups_ = std::move(groups);
}

void archive_progress::plan_group(std::size_t slot, planned_group group) {
  std::lock_guard lock(mutex_);
  if (slot >= groups_.size()) groups_.resize(slot + 1);
  groups_[slot] = group;
}

void archive_progress::start_groups() {
  std::lock_guard lock(mutex_);
  // Freezes the pace of the file phase for groups_seconds_left. After batched files it is 0, which
  // leaves the groups without a pace to borrow.
  files_phase_seconds_ = phase_ == phase::files ? seconds_since(files_started_) : 0;
  files_phase_run_work_ = run_work_done_;
  if (phase_ == phase::before) files_started_ = now_();
  phase_ = phase::groups;
  groups_started_ = now_();
  current_group_ = 0;
  group_work_done_ = 0;
}

// slot counts from 0. The work before it is summed afresh from the plan, so starting at slot 3
// counts groups 0 to 2 as done even if they were never started here.
void archive_progress::start_group(std::size_t slot) {
  std::lock_guard lock(mutex_);
  if (phase_ != phase::groups || slot >= groups_.size()) return;
  group_work_done_ = 0;
  for (std::size_t k = 0; k < slot; ++k) group_work_done_ += work_of(groups_[k]);
  current_group_ = slot + 1;
  runs_at_group_start_ = runs_finished_();
}

// The rest of the files at the pace of the finished ones, then the group phase: the groups
// formed so far, scaled up to all files, at the per-file phase's pace per byte compressed.
std::optional<double> archive_progress::files_seconds_left(double elapsed) const {
  // One finished file is needed: it gives the expected runs per file and keeps weight_done_ above
  // zero as a divisor.
  if (files_done_ == 0 || elapsed <= 0) return std::nullopt;
  const double expected_runs = static_cast<double>(file_runs_done_) / static_cast<double>(files_done_);
  double current_weight = 0, current_done = 0, current_work = 0;
  if (file_open_) {
    const std::uint64_t runs = runs_in_current();
    current_weight = weight(sizes_[current_file_ - 1]);
    // The file in work counts by its runs, but as done only when it is.
    const double share = expected_runs > 0 ? std::min(static_cast<double>(runs) / expected_runs, 0.9) : 0.0;
    // With 10 runs expected, 4 finished count as 0.4 of the file, and 12 finished as 0.9.
    current_done = current_weight * share;
    current_work = static_cast<double>(runs) * current_weight;
  }
  const double done = weight_done_ + current_done;
  // For example, 30 seconds for 300 of a total weight of 1000 leave 30 * 700 / 300 = 70 seconds.
  const double files_left = elapsed * std::max(weight_total_ - done, 0.0) / done;
  const double seconds_per_work = elapsed / (run_work_done_ + current_work);
  // If the finished files hold a quarter of the total weight, the groups formed so far count four
  // times.
  const double groups_work = work_of(groups_) * weight_total_ / weight_done_;
  return files_left + seconds_per_work * groups_work;
}

// The planned work not yet done, at the group phase's own pace once it has one, until then
// at the per-file phase's.
std::optional<double> archive_progress::groups_seconds_left(double elapsed) const {
  const double total = work_of(groups_);
  double done = group_work_done_;
  if (current_group_ > 0) {
    const planned_group& group = groups_[current_group_ - 1];
    // Runs beyond the planned number are not counted, so a group never adds more than its planned
    // work.
    done += static_cast<double>(std::min(runs_in_current(), group.runs)) * weight(group.data_bytes);
  }
  const double remaining = std::max(total - done, 0.0);
  // The groups' own pace counts only after own_pace_share of the work, as the first few runs say
  // little. Once past that share, 60 seconds for a quarter of the work leave 180.
  if (done > 0 && elapsed > 0 && done >= own_pace_share * total) return elapsed * remaining / done;
  if (files_phase_run_work_ > 0 && files_phase_seconds_ > 0) {
    return files_phase_seconds_ / files_phase_run_work_ * remaining;
  }
  return std::nullopt;
}

// Expects mutex_ to be held, so that status_text can call it under the lock it already has.
progress_estimate archive_progress::estimate_locked() const {
  progress_estimate result;
  if (phase_ == phase::before || phase_ == phase::batched_files) return result;
  // Runs from the start of the files even during the groups, so the fraction covers both phases.
  const double elapsed = seconds_since(files_started_);
  const std::optional<double> left =
      phase_ == phase::files ? files_seconds_left(elapsed) : groups_seconds_left(seconds_since(groups_started_));
  // Divisions by zero in the estimates end up here as infinity or NaN and give no figure, as do
  // times above longest_estimate.
  if (!left || !std::isfinite(*left) || *left < 0 || *left > std::chrono::duration<double>(longest_estimate).count()) {
    return result;
  }
  result.left = std::chrono::seconds(std::llround(*left));
  // 30 seconds spent and 90 left give 0.25. The fraction can fall when the estimate of the time
  // left grows.
  result.fraction = elapsed + *left > 0 ? elapsed / (elapsed + *left) : 1.0;
  return result;
}

progress_estimate archive_progress::estimate() const {
  std::lock_guard lock(mutex_);
  return estimate_locked();
}

std::string archive_progress::status_text() const {
  std::lock_guard lock(mutex_);
  std::string text;
  if (phase_ == phase::files) {
    text = format_text("[%" PRIu64 "/%" PRIu64 " files]", static_cast<std::uint64_t>(current_file_),
                       static_cast<std::uint64_t>(sizes_.size()));
  } else if (phase_ == phase::batched_files) {
    return "[" + counted(sizes_.size(), "file") + " in batches]";
  } else if (phase_ == phase::groups) {
    text = format_text("[%" PRIu64 "/%" PRIu64 " groups]", static_cast<std::uint64_t>(current_group_),
                       static_cast<std::uint64_t>(groups_.size()));
  } else {
    return text;
  }
  const progress_estimate figures = estimate_locked();
  if (figures.left) {
    // Rounded down, so 99.6 percent shows as 99 and not as finished.
    text += format_text(" %d%% %s left", static_cast<int>(std::floor(figures.fraction * 100.0)),
                        clock_text(*figures.left).c_str());
  }
  return text;
}

std::string archive_progress::position_text() const {
  std::lock_guard lock(mutex_);
  switch (phase_) {
    case phase::files:
      return format_text("file %" PRIu64 " of %" PRIu64, static_cast<std::uint64_t>(current_file_),
                         static_cast<std::uint64_t>(sizes_.size()));
    case phase::batched_files:
      return "the per-file batches of " + counted(sizes_.size(), "file");
    case phase::groups:
      return format_text("group %" PRIu64 " of %" PRIu64, static_cast<std::uint64_t>(current_group_),
                         static_cast<std::uint64_t>(groups_.size()));
    case phase::before:
      break;
  }
  return {};
}

}  // namespace qm
