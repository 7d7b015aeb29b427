#pragma once
// Runs a series of trials, several at once, and judges their results strictly in trial
// order on the calling thread, so that every decision is the one a one-at-a-time run makes.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output/console.h"
#include "platform/runner.h"
#include "sevenzip/method_chain.h"
#include "sevenzip/seven_zip_command.h"
#include "sevenzip/unfinished_archive.h"  // remove_scratch, for the scratch archives named here
#include "trials/series_log.h"

namespace qm {

// A run that writes a 7z archive (request.output), as the command builder made it: through
// the argument that names that archive, concurrent trials of a series write to scratch
// archives of their own.
struct trial : seven_zip_command {
  std::string label;   // shown beside the bar and in result lines
  std::string prefix;  // the series' progress prefix ("%5.1f%% "), or empty
  // The method chain it runs, where the caller needs it back (the group pass keeps its
  // winner's for the block stage).
  std::optional<method_chain> chain = {};
};

struct trial_outcome {
  bool succeeded = false;  // exit status 0 and a whole 7z archive that could be measured
  std::uint64_t size = 0;
  std::string error;              // the archiver's message when the run failed
  std::filesystem::path archive;  // where the archive lies; the judge may move it away
};

enum class verdict { go_on, stop };

// Where a time budget's search ends, by a clock that tests can drive.
struct search_deadline {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::chrono::steady_clock::time_point at;
  bool passed() const { return now() >= at; }
};

using trial_judge = std::function<verdict(std::size_t index, const trial&, const trial_outcome&)>;

// Sizes of trials measured before (by an interrupted run), by what decides them: a series
// answers a trial its memo knows without a run, with its size and no archive. Only for series
// whose judges read nothing of a trial but its size.
class trial_memo {
 public:
  virtual ~trial_memo() = default;
  // What decides the trial's size, as one key; nothing for a trial the memo cannot tell,
  // which is neither recalled nor kept. Asked once per trial, before the series starts, on
  // its thread; the series keeps the key for the trial's size.
  virtual std::optional<std::string> key_of(const trial& work) = 0;
  // The size of the trial of this key when it is known. Called where key_of is.
  virtual std::optional<std::uint64_t> recall(const std::string& key) = 0;
  // The size of a trial that succeeded, as soon as its run ended (a kill keeps it). Called
  // from the threads that run the trials, one call at a time.
  virtual void keep(const std::string& key, std::uint64_t size) = 0;
};

class trial_engine {
 public:
  // `log`, when given, receives what each finished series took.
  trial_engine(runner& run, console& out, unsigned jobs, std::uint64_t memory_budget, series_log* log = nullptr);

  // Runs the trials, up to `jobs` at once. The judge sees every outcome in trial order;
  // after it returns, whatever still lies at outcome.archive is removed. After a stop,
  // trials already started are discarded. Throws interrupted_error on an interrupt.
  // Past the deadline no trial starts, and those still running are ended there (their runs
  // carry it as stop_at): the series then throws budget_ended_error.
  void run_series(const std::vector<trial>& trials, const trial_judge& judge);

  void set_deadline(std::optional<search_deadline> deadline) { deadline_ = std::move(deadline); }
  const std::optional<search_deadline>& deadline() const { return deadline_; }
  // The memo the series consult and fill in; none: every trial runs.
  void set_memo(trial_memo* memo) { memo_ = memo; }
  trial_memo* memo() const { return memo_; }

  // The runner behind the series, for the odd run that is no trial (a listing).
  runner& archiver() { return runner_; }
  std::uint64_t runs_started() const { return runs_started_; }

 private:
  runner& runner_;
  console& console_;
  unsigned jobs_;
  std::uint64_t memory_budget_;
  series_log* log_;
  std::optional<search_deadline> deadline_;
  trial_memo* memo_ = nullptr;
  std::atomic<std::uint64_t> runs_started_{0};
};

// Installs a memo in the engine for its own lifetime.
class memo_in_use {
 public:
  memo_in_use(trial_engine& engine, trial_memo& memo) : engine_(engine) { engine_.set_memo(&memo); }
  ~memo_in_use() { engine_.set_memo(nullptr); }
  memo_in_use(const memo_in_use&) = delete;
  memo_in_use& operator=(const memo_in_use&) = delete;

 private:
  trial_engine& engine_;
};

// Takes the engine's memo out for its own lifetime, for series that need their archives.
class memo_set_aside {
 public:
  explicit memo_set_aside(trial_engine& engine) : engine_(engine), memo_(engine.memo()) { engine_.set_memo(nullptr); }
  ~memo_set_aside() { engine_.set_memo(memo_); }
  memo_set_aside(const memo_set_aside&) = delete;
  memo_set_aside& operator=(const memo_set_aside&) = delete;

 private:
  trial_engine& engine_;
  trial_memo* memo_;
};

// How many scratch archives a series with `jobs` runs at once may use.
unsigned scratch_name_count(unsigned jobs);
// The scratch archive of the given number for a trial output: number 0 is the output itself,
// the others lie beside it ("x (qlmk test) 2.7z").
std::filesystem::path scratch_path(const std::filesystem::path& output, unsigned number);

// "<label> - failed: <the archiver's message>", the line a failed trial prints.
std::string failed_trial_line(const std::string& label, const trial_outcome& outcome);

}  // namespace qm
