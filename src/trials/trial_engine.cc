#include "trials/trial_engine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "sevenzip/archive_layout.h"
#include "sevenzip/unfinished_archive.h"
#include "base/archive_paths.h"
#include "base/errors.h"
#include "platform/file_utils.h"
#include "output/progress.h"
#include "base/text_format.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

enum class trial_state { waiting, running, finished };

struct trial_slot {
  trial work;  // the trial as run, with its own scratch archive
  trial_state state = trial_state::waiting;
  run_result result;
  trial_outcome outcome;          // measured once the run ended
  std::exception_ptr memo_error;  // the memo could not keep the size: the judge throws it
  progress_bar bar;
  unsigned scratch_name = 0;
};

// One run of a series: workers start the trials, up to `jobs` at once and within the
// memory budget, while the calling thread judges the results strictly in trial order.
// A trial the memo knew (`known`) is judged by its size and never started.
// Every member that both sides touch is guarded by mutex_.
class trial_series {
 public:
  trial_series(const std::vector<trial>& trials, runner& run, console& out, unsigned jobs, std::uint64_t memory_budget,
               std::atomic<std::uint64_t>& runs_started, const std::optional<search_deadline>& deadline,
               trial_memo* memo, std::vector<std::optional<std::string>> memo_keys,
               std::vector<std::optional<std::uint64_t>> known)
      : trials_(trials),
        runner_(run),
        console_(out),
        jobs_(jobs),
        memory_budget_(memory_budget),
        runs_started_(runs_started),
        deadline_(deadline),
        memo_(memo),
        memo_keys_(std::move(memo_keys)),
        known_(std::move(known)),
        slots_(trials.size()),
        name_busy_(scratch_name_count(jobs), false),
        run_seconds_(trials.size(), 0.0) {}

  void run(const trial_judge& judge) {
    started_ = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < jobs_ && i < trials_.size(); ++i) workers_.emplace_back([this] { worker_loop(); });
    try {
      while (earliest_ < trials_.size() && judge_next(judge)) {
      }
    } catch (...) {
      finish();
      throw;
    }
    finish();
    if (interrupted_) throw interrupted_error();
    if (out_of_time_) throw budget_ended_error();
  }

  // After run(): what the series took.
  series_record record() const {
    series_record log;
    log.first_label = trials_.front().label;
    log.trials = trials_.size();
    log.judged = earliest_;
    log.data_bytes = trials_.front().request.data_bytes;
    log.wall_seconds = std::chrono::duration<double>(ended_ - started_).count();
    // Only trials that ran: a trial the memo knew was judged without a run, and whether the
    // workers had stepped past it before the series ended is up to the scheduler.
    for (std::size_t index = 0; index < next_to_start_; ++index) {
      if (!known_[index]) log.run_seconds.push_back(run_seconds_[index]);
    }
    return log;
  }

 private:
  // Lock held. Whether the next trial may start now.
  bool can_start() const {
    if (stopped_ || next_to_start_ >= trials_.size() || running_ >= jobs_) return false;
    if (std::find(name_busy_.begin(), name_busy_.end(), false) == name_busy_.end()) return false;
    // A run that needs more than the budget still runs, but alone.
    return running_ == 0 || memory_in_use_ + local_memory(trials_[next_to_start_]) <= memory_budget_;
  }

  // What a trial takes of this machine's memory budget: nothing when it runs elsewhere.
  std::uint64_t local_memory(const trial& work) const {
    return runner_.runs_here(work.request) ? work.request.memory_estimate : 0;
  }

  // Lock held, can_start() checked. Takes the next trial and gives it a free scratch name.
  trial_slot& claim_next() {
    const std::size_t index = next_to_start_++;
    auto slot = std::make_unique<trial_slot>();
    slot->work = trials_[index];
    if (deadline_) slot->work.request.stop_at = deadline_->at;
    while (name_busy_[slot->scratch_name]) ++slot->scratch_name;
    name_busy_[slot->scratch_name] = true;
    if (!slot->work.request.output.empty()) {
      const fs::path target = scratch_path(trials_[index].request.output, slot->scratch_name);
      slot->work.write_to(target);
      remove_scratch(target);
    }
    slot->state = trial_state::running;
    ++running_;
    memory_in_use_ += local_memory(slot->work);
    ++runs_started_;
    slots_[index] = std::move(slot);
    if (index == earliest_) draw_earliest(true);
    return *slots_[index];
  }

  // A worker runs trial after trial itself, so that a core never waits for the judging
  // thread to wake up and hand it the next one.
  void worker_loop() {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
      while (next_to_start_ < trials_.size() && known_[next_to_start_]) ++next_to_start_;
      if (next_to_start_ >= trials_.size()) break;
      if (deadline_ && deadline_->passed()) {
        // No trial starts past the deadline; the judge ends the series at the first not started.
        out_of_time_ = true;
        changed_.notify_all();
        return;
      }
      if (!can_start()) {
        changed_.wait(lock);
        continue;
      }
      const std::size_t index = next_to_start_;
      trial_slot& slot = claim_next();
      lock.unlock();
      const auto started = std::chrono::steady_clock::now();
      run_result result = runner_.run(slot.work.request, [&](std::string_view chunk) {
        split_into_pieces(chunk, [&](std::string_view piece) {
          std::lock_guard piece_lock(mutex_);
          if (slot.bar.read_piece(piece) && index == earliest_) draw_earliest(false);
        });
      });
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      slot.result = std::move(result);
      slot.outcome = measured_outcome(slot);
      if (memo_ != nullptr && slot.outcome.succeeded && memo_keys_[index]) keep_in_memo(*memo_keys_[index], slot);
      lock.lock();
      run_seconds_[index] = seconds;
      slot.state = trial_state::finished;
      --running_;
      memory_in_use_ -= local_memory(slot.work);
      changed_.notify_all();
    }
  }

  // Kept as soon as the run ended, before it is judged, so that an interrupt or a kill loses
  // no size measured.
  void keep_in_memo(const std::string& key, trial_slot& slot) {
    std::lock_guard memo_lock(memo_mutex_);
    try {
      memo_->keep(key, slot.outcome.size);
    } catch (...) {
      slot.memo_error = std::current_exception();
    }
  }

  // Judges a trial the memo knew: its size, without a run.
  bool judge_known(const trial_judge& judge) {
    if (runner_.interrupt_requested()) {
      interrupted_ = true;
      std::lock_guard lock(mutex_);
      stopped_ = true;
      return false;
    }
    trial_outcome outcome;
    outcome.succeeded = true;
    outcome.size = *known_[earliest_];
    const verdict next = judge(earliest_, trials_[earliest_], outcome);
    std::lock_guard lock(mutex_);
    ++earliest_;
    if (next == verdict::stop) {
      stopped_ = true;
      return false;
    }
    changed_.notify_all();
    draw_earliest(true);
    return true;
  }

  // Waits for the earliest trial to end, judges it and frees its scratch name. Returns
  // false when the series ends there: on a stop or an interrupt.
  bool judge_next(const trial_judge& judge) {
    if (known_[earliest_]) return judge_known(judge);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return slots_[earliest_] ? slots_[earliest_]->state == trial_state::finished : out_of_time_;
    });
    if (!slots_[earliest_] || slots_[earliest_]->result.out_of_time) {
      out_of_time_ = true;
      stopped_ = true;
      return false;
    }
    trial_slot& slot = *slots_[earliest_];
    lock.unlock();
    if (slot.result.interrupted || runner_.interrupt_requested()) {
      interrupted_ = true;
      lock.lock();
      stopped_ = true;
      return false;
    }
    // The archiver's outcome is unknown: judging the trial a loss could change the result.
    if (!slot.result.launch_error.empty()) throw archive_error(slot.result.launch_error);
    if (slot.memo_error) std::rethrow_exception(slot.memo_error);
    const trial_outcome& outcome = slot.outcome;
    const verdict next = judge(earliest_, slot.work, outcome);
    remove_scratch(outcome.archive);
    lock.lock();
    name_busy_[slot.scratch_name] = false;
    slots_[earliest_].reset();
    ++earliest_;
    // Stop before the freed name can start another trial: one at a time makes no run past a stop.
    if (next == verdict::stop) {
      stopped_ = true;
      return false;
    }
    changed_.notify_all();
    draw_earliest(true);
    return true;
  }

  static trial_outcome measured_outcome(const trial_slot& slot) {
    trial_outcome outcome;
    outcome.archive = slot.work.request.output;
    if (slot.result.succeeded()) {
      const auto size = outcome.archive.empty() ? std::nullopt : try_measure_size(outcome.archive);
      // An archive cut short, empty or of another kind would look small and win; later runs
      // could not read it.
      const auto damage = size ? seven_zip_layout_problem(outcome.archive, *size) : std::nullopt;
      outcome.succeeded = size.has_value() && !damage;
      outcome.size = outcome.succeeded ? *size : 0;
      if (!size) outcome.error = "the archiver left no archive";
      if (damage) outcome.error = *damage;
    } else {
      outcome.error = slot.result.error_text.empty() ? format_text("exit status %d", slot.result.exit_status)
                                                     : slot.result.error_text;
    }
    return outcome;
  }

  // Lock held. Draws the status of the earliest trial while it runs; `announce`: it has
  // just become the earliest.
  void draw_earliest(bool announce) {
    if (earliest_ >= trials_.size() || !slots_[earliest_] || slots_[earliest_]->state != trial_state::running) return;
    trial_slot& slot = *slots_[earliest_];
    std::string label = slot.work.label;
    if (running_ > 1) label += format_text(" [%u running]", running_);
    if (announce) console_.show_trial_start(slot.work.prefix, label);
    if (!announce || slot.bar.text() != std::string(10, ' ')) {
      console_.draw_status(slot.work.prefix, label, slot.bar.text());
    }
  }

  // Ends the series: no trial starts any more, the workers finish what they run, and every
  // archive of a trial that was not judged is removed.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
    for (auto& thread : workers_) thread.join();
    ended_ = std::chrono::steady_clock::now();
    for (std::size_t i = earliest_; i < next_to_start_; ++i) {
      if (slots_[i]) remove_scratch(slots_[i]->work.request.output);
    }
  }

  const std::vector<trial>& trials_;
  runner& runner_;
  console& console_;
  const unsigned jobs_;
  const std::uint64_t memory_budget_;
  std::atomic<std::uint64_t>& runs_started_;
  const std::optional<search_deadline>& deadline_;
  trial_memo* const memo_;
  const std::vector<std::optional<std::string>> memo_keys_;  // by trial index: the memo's key
  const std::vector<std::optional<std::uint64_t>> known_;     // by trial index: the memo's size

  std::mutex mutex_;
  std::mutex memo_mutex_;  // one keep at a time
  std::condition_variable changed_;
  std::vector<std::unique_ptr<trial_slot>> slots_;  // by trial index, from its start until it is judged
  std::vector<bool> name_busy_;  // scratch names in use; free again once their trial is judged
  std::size_t next_to_start_ = 0;
  std::size_t earliest_ = 0;  // the earliest trial not yet judged
  unsigned running_ = 0;
  std::uint64_t memory_in_use_ = 0;
  bool stopped_ = false;      // no trial starts any more
  bool interrupted_ = false;  // set and read by the judging thread only
  bool out_of_time_ = false;  // the deadline passed before a trial could start, or ended one
  std::vector<std::thread> workers_;
  std::vector<double> run_seconds_;  // by trial index
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point ended_;
};

}  // namespace

unsigned scratch_name_count(unsigned jobs) { return jobs <= 1 ? 1 : jobs * 2; }

fs::path scratch_path(const fs::path& output, unsigned number) {
  if (number == 0) return output;
  fs::path path = output;
  path.replace_filename(
      path_from_text(path_text(output.stem()) + " " + std::to_string(number) + path_text(output.extension())));
  return path;
}


std::string failed_trial_line(const std::string& label, const trial_outcome& outcome) {
  const std::string message = one_line(outcome.error);
  return label + " - failed: " + (message.empty() ? "the archiver left no archive" : message) + "\n";
}

trial_engine::trial_engine(runner& run, console& out, unsigned jobs, std::uint64_t memory_budget, series_log* log)
    : runner_(run), console_(out), jobs_(jobs == 0 ? 1 : jobs), memory_budget_(memory_budget), log_(log) {}

void trial_engine::run_series(const std::vector<trial>& trials, const trial_judge& judge) {
  std::vector<std::optional<std::string>> memo_keys(trials.size());
  std::vector<std::optional<std::uint64_t>> known(trials.size());
  if (memo_ != nullptr) {
    for (std::size_t index = 0; index < trials.size(); ++index) {
      memo_keys[index] = memo_->key_of(trials[index]);
      if (memo_keys[index]) known[index] = memo_->recall(*memo_keys[index]);
    }
  }
  const bool runs_any = std::any_of(known.begin(), known.end(), [](const auto& size) { return !size; });
  if (deadline_ && deadline_->passed() && runs_any) throw budget_ended_error();
  trial_series series(trials, runner_, console_, jobs_, memory_budget_, runs_started_, deadline_, memo_,
                      std::move(memo_keys), std::move(known));
  series.run(judge);
  if (log_ != nullptr && !trials.empty()) log_->add(series.record());
}

}  // namespace qm
