#include "archiver/trial_engine.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "archiver/archive_paths.h"
#include "archiver/errors.h"
#include "archiver/file_utils.h"
#include "archiver/progress.h"
#include "archiver/subprocess.h"
#include "archiver/text_format.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

enum class trial_state { waiting, running, finished };

struct trial_slot {
  trial work;  // the trial as run, with its own scratch archive
  trial_state state = trial_state::waiting;
  run_result result;
  progress_bar bar;
};

}  // namespace

unsigned scratch_names(unsigned jobs) { return jobs <= 1 ? 1 : jobs * 2; }

fs::path scratch_path(const fs::path& output, unsigned number) {
  if (number == 0) return output;
  fs::path path = output;
  path.replace_filename(
      path_from_text(path_text(output.stem()) + " " + std::to_string(number) + path_text(output.extension())));
  return path;
}

void remove_scratch(const fs::path& path) {
  if (path.empty()) return;
  remove_file(path);
  remove_file(path_from_text(path_text(path) + ".tmp"));
}

std::string one_line(const std::string& text) {
  std::string line;
  bool blank = false;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\t' || c == '\b') {
      blank = true;
      continue;
    }
    if (blank && !line.empty()) line += ' ';
    blank = false;
    line += c;
  }
  return line;
}

std::string failed_trial_line(const std::string& label, const trial_outcome& outcome) {
  const std::string message = one_line(outcome.error);
  return label + " - failed: " + (message.empty() ? "the archiver left no archive" : message) + "\n";
}

trial_engine::trial_engine(runner& run, console& out, unsigned jobs, std::uint64_t memory_budget)
    : runner_(run), console_(out), jobs_(jobs == 0 ? 1 : jobs), memory_budget_(memory_budget) {}

void trial_engine::run_series(const std::vector<trial>& trials, const trial_judge& judge) {
  const std::size_t count = trials.size();
  std::vector<std::unique_ptr<trial_slot>> slots(count);
  // Scratch names in use; a name is free again once its trial has been judged.
  std::vector<bool> name_busy(scratch_names(jobs_), false);
  std::vector<unsigned> name_of(count, 0);

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next_to_start = 0;
  std::size_t earliest = 0;  // the earliest trial not yet judged
  unsigned running = 0;
  std::uint64_t memory_in_use = 0;
  bool stopped = false;  // no trial starts any more

  // Caller holds the lock. Draws the status of the earliest unfinished trial.
  auto draw_earliest = [&](bool announce) {
    if (earliest >= count || !slots[earliest] || slots[earliest]->state != trial_state::running) return;
    trial_slot& slot = *slots[earliest];
    std::string label = slot.work.label;
    if (running > 1) label += format_text(" [%u running]", running);
    if (announce) console_.show_trial_start(slot.work.prefix, label);
    if (!announce || slot.bar.text() != std::string(10, ' ')) {
      console_.draw_status(slot.work.prefix, label, slot.bar.text());
    }
  };

  // Caller holds the lock.
  auto can_start = [&] {
    if (stopped || next_to_start >= count || running >= jobs_) return false;
    if (std::find(name_busy.begin(), name_busy.end(), false) == name_busy.end()) return false;
    // A run that needs more than the budget still runs, but alone.
    return running == 0 || memory_in_use + trials[next_to_start].memory_estimate <= memory_budget_;
  };

  // Caller holds the lock and has checked can_start(). Gives the next trial a scratch name.
  auto claim_next = [&] {
    const std::size_t index = next_to_start++;
    auto slot = std::make_unique<trial_slot>();
    slot->work = trials[index];
    unsigned name = 0;
    while (name_busy[name]) ++name;
    name_busy[name] = true;
    name_of[index] = name;
    if (!slot->work.request.output.empty()) {
      const fs::path target = scratch_path(trials[index].request.output, name);
      slot->work.request.output = target;
      if (slot->work.target_arg < slot->work.request.args.size()) {
        slot->work.request.args[slot->work.target_arg] = slot->work.target_prefix + path_text(target);
      }
      remove_scratch(target);
    }
    slot->state = trial_state::running;
    ++running;
    memory_in_use += slot->work.memory_estimate;
    ++runs_started_;
    slots[index] = std::move(slot);
    if (index == earliest) draw_earliest(true);
    return index;
  };

  // A worker runs trial after trial itself, so that a core never waits for this thread to
  // wake up and hand it the next one.
  auto worker = [&] {
    std::unique_lock lock(mutex);
    while (true) {
      if (stopped || next_to_start >= count) return;
      if (!can_start()) {
        changed.wait(lock);
        continue;
      }
      const std::size_t index = claim_next();
      trial_slot* slot = slots[index].get();
      lock.unlock();
      run_result result = runner_.run(slot->work.request, [&, slot, index](std::string_view chunk) {
        split_into_pieces(chunk, [&](std::string_view piece) {
          std::lock_guard piece_lock(mutex);
          if (slot->bar.read_piece(piece) && index == earliest) draw_earliest(false);
        });
      });
      lock.lock();
      slot->result = std::move(result);
      slot->state = trial_state::finished;
      --running;
      memory_in_use -= slot->work.memory_estimate;
      changed.notify_all();
    }
  };

  std::vector<std::thread> workers;
  for (unsigned i = 0; i < jobs_ && i < count; ++i) workers.emplace_back(worker);

  // Ends the series: no trial starts any more, the workers finish what they run, and every
  // archive of a trial that was not judged is removed.
  auto finish = [&] {
    {
      std::lock_guard lock(mutex);
      stopped = true;
    }
    changed.notify_all();
    for (auto& thread : workers) thread.join();
    for (std::size_t i = earliest; i < next_to_start; ++i) remove_scratch(slots[i]->work.request.output);
  };

  bool interrupted = false;
  try {
    std::unique_lock lock(mutex);
    while (earliest < count) {
      changed.wait(lock, [&] { return slots[earliest] && slots[earliest]->state == trial_state::finished; });
      trial_slot& slot = *slots[earliest];
      lock.unlock();
      trial_outcome outcome;
      outcome.archive = slot.work.request.output;
      if (slot.result.interrupted || interrupt_requested()) {
        interrupted = true;
        lock.lock();
        stopped = true;
        break;
      }
      if (slot.result.succeeded()) {
        const auto size = outcome.archive.empty() ? std::optional<std::uint64_t>(0) : try_measure_size(outcome.archive);
        outcome.succeeded = size.has_value();
        outcome.size = size.value_or(0);
        if (!size) outcome.error = "the archiver left no archive";
      } else {
        outcome.error = slot.result.error_text.empty() ? format_text("exit status %d", slot.result.exit_status)
                                                       : slot.result.error_text;
      }
      const verdict next = judge(earliest, slot.work, outcome);
      remove_scratch(outcome.archive);
      lock.lock();
      name_busy[name_of[earliest]] = false;
      slots[earliest].reset();
      ++earliest;
      // Stop before the freed name can start another trial: one at a time makes no run past a stop.
      if (next == verdict::stop) {
        stopped = true;
        break;
      }
      changed.notify_all();
      draw_earliest(true);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (interrupted) throw interrupted_error();
}

}  // namespace qm
