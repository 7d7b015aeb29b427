#pragma once
// Where an archive stands as a whole, and the time it still needs, for the status line:
// "[12/340 files] 35% 0:42:10 left" in the per-file phase, "[2/5 groups] ..." in the group
// phase. Every figure comes from the work done so far, so nothing is shown until there is
// some; see doc/manual.md ("Output on a terminal and in a log") for the model.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qm {

// A group's part of the group phase: the runs planned for it and the bytes each run compresses.
struct planned_group {
  std::uint64_t runs = 0;
  std::uint64_t data_bytes = 0;
};

struct progress_estimate {
  std::optional<std::chrono::seconds> left;  // none until there is a basis
  double fraction = 0;                       // of the archive's time so far, 0..1, when `left` is known
};

class archive_progress {
 public:
  using clock = std::function<std::chrono::steady_clock::time_point()>;
  using run_count = std::function<std::uint64_t()>;

  // What a run costs beyond the bytes it compresses (starting the archiver, writing the
  // archive), counted as this many bytes.
  static constexpr std::uint64_t run_overhead_bytes = 64 * 1024;
  // The group phase goes at its own pace once this share of its work is done.
  static constexpr double own_pace_share = 0.02;
  // Longer estimates are no estimates.
  static constexpr std::chrono::hours longest_estimate{100};

  // runs_finished: the archiver runs of this archive that have ended so far.
  archive_progress(clock now, run_count runs_finished);

  // The per-file phase over files of these sizes, in search order.
  void start_files(std::vector<std::uint64_t> sizes);
  void start_file();
  void finish_file();
  // The per-file phase of /fast over this many files: batch runs whose number is not known
  // ahead, so only the count is shown.
  void start_batched_files(std::size_t count);
  // The groups formed so far, as the group phase will add them.
  void plan_groups(std::vector<planned_group> groups);
  // The plan of the group in this slot (the next slot: a new group), the others as they were.
  void plan_group(std::size_t slot, planned_group group);
  // The group phase, over the groups planned last.
  void start_groups();
  void start_group(std::size_t slot);

  progress_estimate estimate() const;
  // "[12/340 files] 35% 0:42:10 left"; "" outside the two phases.
  // "[340 files in batches]" in the per-file phase of /fast.
  std::string status_text() const;
  // What is running in the current phase: "file 12 of 340", "the per-file batches of 340
  // files", "group 2 of 5"; "" outside them. The item named is not done yet.
  std::string position_text() const;

 private:
  enum class phase { before, files, batched_files, groups };
  progress_estimate estimate_locked() const;
  std::optional<double> files_seconds_left(double elapsed) const;
  std::optional<double> groups_seconds_left(double elapsed) const;
  std::uint64_t runs_in_current() const;
  double seconds_since(std::chrono::steady_clock::time_point start) const;

  mutable std::mutex mutex_;
  clock now_;
  run_count runs_finished_;
  phase phase_ = phase::before;
  std::chrono::steady_clock::time_point files_started_, groups_started_;

  // Per-file phase.
  std::vector<std::uint64_t> sizes_;
  std::size_t current_file_ = 0;  // files started so far; the current one is current_file_ - 1
  bool file_open_ = false;
  std::uint64_t runs_at_file_start_ = 0;
  double weight_total_ = 0, weight_done_ = 0;  // file bytes plus one run's overhead each
  std::uint64_t files_done_ = 0, file_runs_done_ = 0;
  double run_work_done_ = 0;  // runs times the bytes each compressed, in finished files

  // Group phase.
  std::vector<planned_group> groups_;
  std::size_t current_group_ = 0;  // groups started so far
  std::uint64_t runs_at_group_start_ = 0;
  double group_work_done_ = 0;  // planned work of the finished groups
  double files_phase_seconds_ = 0;
  double files_phase_run_work_ = 0;
};

}  // namespace qm
