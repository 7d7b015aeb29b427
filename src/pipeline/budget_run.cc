#include "pipeline/budget_run.h"

#include <cinttypes>
#include <optional>
#include <string>
#include <vector>

#include "assembly/one_shot.h"
#include "base/errors.h"
#include "base/text_format.h"
#include "pipeline/block_phase.h"
#include "pipeline/group_phase.h"
#include "pipeline/rivals.h"
#include "pipeline/search_stages.h"
#include "pipeline/time_budget.h"
#include "platform/file_utils.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// One search the budget pays for, and what it finished.
struct search_attempt {
  std::string name;  // "the quick search"
  group_table table;
  std::vector<file_decision> decisions;
  std::optional<result_candidate> result;
};

std::vector<std::string> file_items(const archive_paths& paths, const std::vector<std::string>& items,
                                    std::uint64_t& data_bytes) {
  std::vector<std::string> files;
  for (const auto& item : items) {
    if (is_folder(paths.item(item))) continue;
    files.push_back(item);
    data_bytes += try_measure_size(paths.item(item)).value_or(0);
  }
  return files;
}

// The list files a search wrote (the folders' and its groups'), so that the next search
// starts from none.
void remove_lists(const archive_paths& paths, std::size_t groups) {
  for (std::size_t number = 0; number <= groups; ++number) remove_file(paths.list_file(static_cast<std::uint32_t>(number)));
}

// The folders' list as a whole per-file phase leaves it, for the finish after a search that
// was given up part way.
void write_folder_list(const archive_paths& paths, const std::vector<std::string>& items, bool skip_dirs) {
  remove_file(paths.list_file(0));
  if (skip_dirs) return;
  for (const auto& item : items) {
    if (is_folder(paths.item(item))) append_list_line(paths.list_file(0), item);
  }
}

// What a search given up may leave of its archives.
void remove_search_archives(const archive_paths& paths, unsigned jobs) {
  for (const char* tag : {"test", "bkp", "best", "best2", "cycle", "batch"}) {
    for (unsigned number = 0; number < scratch_name_count(jobs); ++number) {
      remove_scratch(scratch_path(paths.tagged_archive(tag), number));
    }
  }
}

std::string done_list(const std::vector<std::string>& steps) {
  std::string text;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == steps.size() ? " and " : ", ") + steps[i];
  }
  return text;
}

}  // namespace

fs::path search_within_budget(input_run& input, archive_context& context, run_records& records,
                              const prepared_input& prepared, std::chrono::steady_clock::duration input_time) {
  const time_budget& budget = *input.budget;
  const run_settings& settings = input.settings;
  const archive_paths& paths = input.paths;
  console& out = input.out;
  std::uint64_t data_bytes = 0;
  const std::vector<std::string> files = file_items(paths, prepared.items, data_bytes);
  if (files.empty()) return paths.best_archive();  // folders only: nothing to search

  budget_report& note = input.report.budget.emplace();
  note.seconds = static_cast<double>(budget.length.count());
  const auto reserve = finish_reserve(input_time, input.source.kind != input_kind::folder, data_bytes);
  note.reserve_seconds = std::chrono::duration<double>(reserve).count();
  context.engine.set_deadline(search_deadline{budget.now, budget.end() - reserve});
  const std::string search_name = settings.fast ? "the /fast search" : "the full search";
  out.print(format_text("\nTime budget %s, %.1f s of it kept for the finish: 7-Zip's own archives first, then %s%s, "
                        "as far as the time lasts.\n",
                        budget_text(budget.length).c_str(), note.reserve_seconds,
                        settings.fast ? "" : "the quick search (/fast), then ", search_name.c_str()));

  input.phases.begin("one_shots");
  std::vector<result_candidate> rivals;
  try {
    // List number 1 is free until the first search's groups.
    rivals = make_rivals(input, context, files, 1);
  } catch (const budget_ended_error&) {
    context.engine.set_deadline(std::nullopt);
    throw archive_error("the time budget of " + budget_text(budget.length) +
                        " ended before 7-Zip's own archives of the files were made; give it more time");
  }
  note.steps_done.push_back("7-Zip's own archives");

  // Runs one search; false when the budget ended it (then it is given up whole).
  const auto attempt = [&](search_attempt& search, archive_context& search_context, run_records& search_records,
                           const search_role& role, const char* label, const fs::path& keep_as) {
    try {
      const searched_input searched =
          run_search(input, search_context, search_records, prepared.items, search.table, search.decisions, role);
      fs::path kept = searched.result;
      if (!keep_as.empty() && !rename_replacing(searched.result, keep_as)) {
        throw archive_error("cannot write \"" + path_text(keep_as) + "\"");
      }
      if (!keep_as.empty()) kept = keep_as;
      search.result = result_candidate{label, kept, measure_size(kept)};
      note.steps_done.push_back(search.name);
      return true;
    } catch (const budget_ended_error&) {
      note.ended_search = true;
      note.ended_in = search.name;
      note.position = input.progress.position_text();
      remove_search_archives(paths, settings.jobs);
      out.clear_status_line();
      out.print("\nThe time budget ended " + search.name + (note.position.empty() ? "" : " at " + note.position) +
                ": the trials still running were ended, and the best result finished before is kept.\n");
      return false;
    }
  };

  search_attempt quick{"the quick search", {}, {}, {}};
  search_attempt full{search_name, {}, {}, {}};
  bool go_on = true;
  if (!settings.fast) {
    // The quick search's decisions are its own: its records and its list files.
    run_settings quick_settings = settings;
    quick_settings.fast = true;
    archive_context quick_context{quick_settings, paths, context.engine, out};
    run_records quick_records(paths, quick_settings, archiver_key(input.archiver));
    out.print("\n============================\nThe quick search (/fast):\n");
    go_on = attempt(quick, quick_context, quick_records, search_role{"quick_", false}, quick_search_result_label,
                    paths.tagged_archive("quick"));
    remove_lists(paths, quick.table.entries.size());
    if (go_on) out.print("\n============================\nThe full search:\n");
  }
  const bool full_done = go_on && attempt(full, context, records, search_role{}, search_result_label, {});
  // The block stage goes as far as the budget lasts; cut short, it is given up.
  if (full_done && full.result) {
    if (auto blocks = run_block_stage(input, context, full.table, full.result->archive, full.decisions)) {
      rivals.insert(rivals.begin(), *blocks);
    }
  }
  context.engine.set_deadline(std::nullopt);

  out.print("\n============================\nThe result:\n");
  if (full_done) {
    // The full search's result competes as the default's does, so that a budget it fits in
    // gives the default's archive.
    if (quick.result) remove_file(quick.result->archive);
    input.report.files = std::move(full.decisions);
    record_groups(full.table, input.report);
    note.result_from = full.name;
    return keep_smallest_of(input, full.result, rivals);
  }
  write_folder_list(paths, prepared.items, settings.skip_dirs);
  note.left_undone = go_on ? "the rest of " + full.name : "the rest of the quick search, and the full search";
  note.result_from = quick.result ? quick.name : "7-Zip's own archives";
  if (quick.result) {
    input.report.files = std::move(quick.decisions);
    record_groups(quick.table, input.report);
  }
  out.print("Done within the budget: " + done_list(note.steps_done) + "; left undone: " + note.left_undone + ".\n");
  return keep_smallest_of(input, quick.result, rivals);
}

}  // namespace qm
