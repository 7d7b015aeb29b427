#include "pipeline/road/search_stages.h"

#include "base/errors.h"
#include "pipeline/road/block_phase.h"
#include "pipeline/road/file_phase.h"
#include "pipeline/road/group_phase.h"
#include "platform/file_utils.h"
#include "search/grouping.h"
#include "sevenzip/list_file.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// The list files a search wrote: the folders' and its groups'.
void remove_search_lists(const archive_paths& paths, std::size_t groups) {
  // The bound is inclusive because number 0 is the folders' list: with 3 groups, files 0 to 3 go.
  for (std::size_t number = 0; number <= groups; ++number) {
    remove_file(paths.list_file(static_cast<std::uint32_t>(number)));
  }
}

}  // namespace

searched_input run_search(input_run& input, archive_context& context, run_records& records,
                          const std::vector<std::string>& items, group_table& table,
                          std::vector<file_decision>& decisions, const search_role& role) {
  searched_input searched;
  input.phases.begin(role.phase_prefix + "files");
  file_phase files_phase{context, records, input.progress, table, decisions};
  searched.files = search_items(files_phase, items, input.settings.skip_dirs);
  // Without groups the result stays an empty path, which complete_search takes as no candidate.
  if (table.entries.empty()) return searched;
  if (role.groups_formed) role.groups_formed(table);
  input.progress.plan_groups(group_plan(table, context.settings));
  input.progress.start_groups();
  input.phases.begin(role.phase_prefix + "groups");
  searched.result = build_groups(context, table, records, input.progress);
  return searched;
}

void complete_search(input_run& input, archive_context& context, run_records& records,
                     const std::vector<std::string>& items, const search_role& role, finished_search& search,
                     const fs::path& keep_as) {
  try {
    const searched_input searched =
        run_search(input, context, records, items, search.table, search.decisions, role);
    fs::path kept = searched.result;
    if (!kept.empty() && !keep_as.empty()) {
      if (!rename_replacing(kept, keep_as)) throw archive_error("cannot write \"" + path_text(keep_as) + "\"");
      kept = keep_as;
    }
    if (!kept.empty()) search.result = search_candidate(kept, search.result_label, search.id);
  } catch (...) {
    remove_search_lists(input.paths, search.table.entries.size());
    throw;
  }
  remove_search_lists(input.paths, search.table.entries.size());
}

namespace {

run_settings with_fast(run_settings settings) {
  settings.level = level_of(level_id::fast);
  return settings;
}

}  // namespace

quick_search::quick_search(input_run& input, trial_engine& engine)
    : outcome{"the quick search", quick_search_result_label, {}, {}, {}, {result_source::quick_search}},
      input_(input),
      settings_(with_fast(input.settings)),
      context_{settings_, input.paths, engine, input.out},
      records_(input.paths, settings_, archiver_key(input.archiver), checkpoint_of::quick_search) {}

void quick_search::run(const std::vector<std::string>& items, std::function<void(const group_table&)> groups_formed) {
  input_.out.print("\n============================\nThe quick search (/fast):\n");
  complete_search(input_, context_, records_, items, search_role{"quick_", std::move(groups_formed)}, outcome,
                  input_.paths.tagged_archive("quick"));
  if (!outcome.result) return;
  // /fast's own block stage: with it the quick search's result is what /fast would keep.
  const auto staged = run_block_stage(input_, context_, records_, outcome.table, outcome.result->archive, outcome.decisions,
                                      quick_block_stage);
  if (!staged) return;
  if (staged->size < outcome.result->size) {
    if (rename_replacing(staged->archive, outcome.result->archive)) {
      // What competes now is what the stage made: the lines and the report say so.
      *outcome.result = result_candidate{quick_block_stage_result_label, outcome.result->archive, staged->size,
                                         {result_source::quick_block_stage}};
      return;
    }
    // The quick search's own result stands.
    input_.out.print_warning("Warning: the quick search's block stage's result is given up: cannot write \"" +
                             path_text(outcome.result->archive) + "\"\n");
  }
  remove_file(staged->archive);
}

void write_folder_list(const archive_paths& paths, const std::vector<std::string>& items, bool skip_dirs) {
  // Lines are appended below, so a list left from before would mix its entries with these. Under
  // skip_dirs the removal alone leaves no list.
  remove_file(paths.list_file(0));
  if (skip_dirs) return;
  for (const auto& item : items) {
    if (is_folder(paths.item(item))) append_list_line(paths.list_file(0), item);
  }
}

const finished_search* smaller_search(const finished_search& full, const finished_search* quick) {
  // Sizes 900 and 900 give the full search, 900 and 899 the quick one; a full search without a
  // result loses to any quick result. The pointer returned is to one of the arguments and lives no
  // longer than they do.
  const finished_search* base = full.result ? &full : nullptr;
  if (quick && quick->result && (!base || quick->result->size < base->result->size)) base = quick;
  return base;
}

std::optional<result_candidate> run_blocks_of_smaller(input_run& input, archive_context& context, run_records& records,
                                                      const finished_search& full, const finished_search* quick) {
  const finished_search* base = smaller_search(full, quick);
  if (!base) return std::nullopt;
  // smaller_search returns only a search that has a result, so base->result can be read unchecked.
  return run_block_stage(input, context, records, base->table, base->result->archive, base->decisions);
}

std::vector<result_candidate> finished_results(const finished_search& full, const finished_search* quick,
                                               const std::optional<result_candidate>& blocks) {
  std::vector<result_candidate> results;
  if (full.result) results.push_back(*full.result);
  if (quick && quick->result) results.push_back(*quick->result);
  if (blocks) results.push_back(*blocks);
  return results;
}

std::string report_kept_search(input_run& input, finished_search& full, finished_search* quick) {
  finished_search* reported = nullptr;
  const std::optional<result_id>& kept = input.report.kept_id;
  if (quick && quick->result && kept == quick->result->id) {
    reported = quick;
  } else if (full.result) {
    reported = &full;
  } else if (quick && quick->result) {
    reported = quick;
  }
  if (reported) {
    input.report.files = std::move(reported->decisions);
    record_groups(reported->table, input.report);
  }
  if (kept == result_id{result_source::block_stage}) return "the block stage";
  if (kept == full.id) return full.name;
  if (quick && kept == result_id{result_source::quick_block_stage}) return quick->name + "'s block stage";
  if (quick && kept == quick->id) return quick->name;
  return "7-Zip's own archives";
}

}  // namespace qm
