#include "pipeline/road/budget_limit.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assembly/rivals/one_shot.h"
#include "base/errors.h"
#include "base/text_format.h"
#include "pipeline/inputs/input.h"
#include "pipeline/keeping/scratch_guard.h"
#include "pipeline/road/time_budget.h"
#include "platform/file_utils.h"
#include "search/grouping.h"
#include "sevenzip/codecs.h"

namespace qm {
namespace {

// What a search given up may leave of its archives.
void remove_search_archives(const archive_paths& paths, unsigned jobs) {
  for (const std::string& tag : search_scratch_tags()) {
    for (unsigned number = 0; number < scratch_name_count(jobs); ++number) {
      remove_scratch(scratch_path(paths.tagged_archive(tag), number));
    }
  }
}

// How long 7-Zip's PPMd archive of the files took to make (the last series made the
// one-shots); nothing when it was not made.
std::chrono::steady_clock::duration ppmd_making_time(const series_log& series) {
  if (series.records().empty()) return {};
  const series_record& one_shots = series.records().back();
  for (std::size_t i = 0; i < one_shot_kinds().size() && i < one_shots.run_seconds.size(); ++i) {
    const auto& switches = one_shot_kinds()[i].switches;
    if (std::find(switches.begin(), switches.end(), "-m0=PPMd") == switches.end()) continue;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(one_shots.run_seconds[i]));
  }
  return {};
}

// Whether testing the one-shot is slow: 7-Zip's PPMd archive.
bool slow_to_test(const result_candidate& one_shot) {
  if (one_shot.id.source != result_source::one_shot || one_shot.id.one_shot >= one_shot_kinds().size()) {
    return true;  // not a one-shot: be safe
  }
  const auto& switches = one_shot_kinds()[one_shot.id.one_shot].switches;
  return std::find(switches.begin(), switches.end(), "-m0=PPMd") != switches.end();
}

// Whether the archive of these groups may be slow to test: a group in PPMd or BZip2, or a
// level whose group phase tries every codec.
bool slow_to_test(const group_table& table, const search_settings& settings) {
  if (settings.groups_ignore_codec()) return true;
  for (const auto& entry : table.entries) {
    const std::uint8_t codec = held_record(*entry).codec_id;
    if (codec == codec_ppmd || codec == codec_bzip2) return true;
  }
  return false;
}

}  // namespace

bool finish_may_be_slow(const std::vector<result_candidate>& one_shots, const std::vector<reserve_search>& finished,
                        const reserve_search* under_way) {
  if (under_way && slow_to_test(under_way->search.table, under_way->settings)) return true;
  // The smallest finished result, as the competition keeps it: of equal sizes the earlier.
  std::optional<std::uint64_t> smallest;
  bool slow = false;
  for (const reserve_search& done : finished) {
    if (!done.search.result || (smallest && *smallest <= done.search.result->size)) continue;
    smallest = done.search.result->size;
    // What a search leaves may be its block stage's archive: that starts from its groups.
    slow = slow_to_test(done.search.table, done.settings);
  }
  for (const result_candidate& one_shot : one_shots) {
    if (smallest && *smallest <= one_shot.size) continue;
    smallest = one_shot.size;
    slow = slow_to_test(one_shot);
  }
  return slow;
}

namespace {

std::string done_list(const std::vector<std::string>& steps) {
  std::string text;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == steps.size() ? " and " : ", ") + steps[i];
  }
  return text;
}

}  // namespace

budget_limit::budget_limit(input_run& input, archive_context& context, std::chrono::steady_clock::duration input_time)
    : input_(input),
      context_(context),
      input_time_(input_time),
      extracted_(input.source.kind != input_kind::folder) {}

bool budget_limit::begins(const std::vector<std::string>& files) {
  if (files.empty()) return false;  // folders alone: nothing to search
  for (const auto& file : files) data_bytes_ += try_measure_size(input_.paths.item(file)).value_or(0);
  const time_budget& budget = *input_.budget;
  const run_settings& settings = input_.settings;
  note_ = &input_.report.budget.emplace();
  note_->seconds = static_cast<double>(budget.length.count());
  reserve_ = finish_reserve(input_time_, extracted_, data_bytes_);
  note_->reserve_seconds = std::chrono::duration<double>(reserve_).count();
  context_.engine.set_deadline(search_deadline{budget.now, budget.end() - reserve_});
  input_.out.print(
      format_text("\nTime budget %s, %.1f s of it kept for the finish: 7-Zip's own archives first, then %s%s, "
                  "as far as the time lasts.\n",
                  budget_text(budget.length).c_str(), note_->reserve_seconds,
                  settings.level.quick_search_first ? "the quick search (/fast), then " : "",
                  std::string(settings.level.search_name).c_str()));
  return true;
}

std::optional<std::vector<result_candidate>> budget_limit::rivals_first(const make_candidates& make) {
  try {
    rivals_ = make();
  } catch (const budget_ended_error&) {
    context_.engine.set_deadline(std::nullopt);
    throw archive_error("the time budget of " + budget_text(input_.budget->length) +
                        " ended before 7-Zip's own archives of the files were made; give it more time");
  }
  note_->steps_done.push_back("7-Zip's own archives");
  // Testing a result in PPMd or BZip2 takes about as long as making 7-Zip's own PPMd archive
  // took (PPMd decodes as slowly as it encodes), LZMA a fraction of reading it. The deadline
  // keeps that time while the result the finish may get holds one: the smallest finished so
  // far, or the search under way once its groups show their codecs.
  quick_reserve_ = reserve_;
  slow_reserve_ = finish_reserve(input_time_, extracted_, data_bytes_, ppmd_making_time(input_.series));
  best_slow_ = finish_may_be_slow(rivals_, {});
  keep_reserve(best_slow_);
  input_.out.print(format_text("Kept for the finish: %.1f s, %.1f s while the result may be in PPMd or BZip2 (testing "
                               "it takes about as long as making 7-Zip's own PPMd archive took).\n",
                               std::chrono::duration<double>(quick_reserve_).count(),
                               std::chrono::duration<double>(slow_reserve_).count()));
  return rivals_;
}

void budget_limit::keep_reserve(bool slow) {
  reserve_ = slow ? slow_reserve_ : quick_reserve_;
  note_->reserve_seconds = std::max(note_->reserve_seconds, std::chrono::duration<double>(reserve_).count());
  context_.engine.set_deadline(search_deadline{input_.budget->now, input_.budget->end() - reserve_});
}

std::function<void(const group_table&)> budget_limit::groups_formed(const search_settings& search) {
  return [this, &search](const group_table& table) { keep_reserve(best_slow_ || slow_to_test(table, search)); };
}

bool budget_limit::run_search(finished_search& search, const std::function<void()>& run) {
  try {
    run();
    note_->steps_done.push_back(search.name);
    return true;
  } catch (const budget_ended_error&) {
    note_->ended_search = true;
    note_->ended_in = search.name;
    note_->position = input_.progress.position_text();
    remove_search_archives(input_.paths, input_.settings.jobs);
    input_.out.clear_status_line();
    input_.out.print("\nThe time budget ended " + search.name +
                     (note_->position.empty() ? "" : " in " + note_->position) +
                     ": the trials still running were ended, and the best result finished before is kept.\n");
    return false;
  }
}

void budget_limit::quick_search_done(const reserve_search& quick) { best_slow_ = finish_may_be_slow(rivals_, {quick}); }

void budget_limit::block_stage_starts(const std::vector<reserve_search>& finished, const reserve_search* under_way) {
  keep_reserve(early_slow_ || finish_may_be_slow(rivals_, finished, under_way));
}

bool budget_limit::early_block_stage_done(const char* name, bool ended_by_limit) {
  if (!ended_by_limit) {
    note_->steps_done.push_back(name);
    return true;
  }
  note_->ended_search = true;
  note_->ended_in = name;
  input_.out.print(std::string("\nThe time budget ended ") + name + ": the best result finished before is kept.\n");
  return false;
}

void budget_limit::early_blocks_kept(const reserve_search& groups) {
  early_slow_ = slow_to_test(groups.search.table, groups.settings);
  best_slow_ = best_slow_ || early_slow_;
}

void budget_limit::full_search_starts() { keep_reserve(best_slow_); }

void budget_limit::searches_over(bool recorded_progress) {
  context_.engine.set_deadline(std::nullopt);
  note_->recorded_progress = recorded_progress;
  input_.out.print("\n============================\nThe result:\n");
}

void budget_limit::competition_begins(const std::string& full_search, bool finished) {
  if (finished) return;
  // Where the budget ended the road, and the full search if that was not it.
  note_->left_undone = "the rest of " + note_->ended_in + (note_->ended_in == full_search ? "" : ", and " + full_search);
  input_.out.print("Done within the budget: " + done_list(note_->steps_done) + "; left undone: " + note_->left_undone +
                   ".\n");
}

void budget_limit::result_kept_from(const std::string& from) { note_->result_from = from; }

}  // namespace qm
