#pragma once
// The searches of an input: each its per-file phase, then its group phase. Beside the full
// search runs the quick search (/fast), whose result competes with it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assembly/rivals/one_shot.h"
#include "base/archive_paths.h"
#include "pipeline/reports/archive_report.h"
#include "pipeline/road/input_run.h"
#include "pipeline/keeping/run_records.h"
#include "search/grouping.h"
#include "search/record.h"
#include "trials/archive_context.h"

namespace qm {

struct searched_input {
  std::vector<std::string> files;  // the file items, in list order
  std::filesystem::path result;    // the archive that holds every group; empty without groups
};

// How a search shows in the report, and who hears of its groups.
struct search_role {
  std::string phase_prefix;  // before the phases' names: "quick_files"
  // Called once the per-file phase has formed the groups, before the group phase.
  std::function<void(const group_table&)> groups_formed;
};

// Decides every file (into `decisions` and `table`) and builds the groups.
searched_input run_search(input_run& input, archive_context& context, run_records& records,
                          const std::vector<std::string>& items, group_table& table,
                          std::vector<file_decision>& decisions, const search_role& role = {});

// One search a run makes, and what it finished.
struct finished_search {
  std::string name;          // in messages and the summary: "the full search"
  std::string result_label;  // its result among the candidates: "the search's result"
  group_table table;
  std::vector<file_decision> decisions;
  std::optional<result_candidate> result;  // once every group is in it
  result_id id = {};  // which candidate its result is
};

// Runs a search to its end and takes its result as a candidate, moved to `keep_as` when one
// is given. Leaves no list file of its own behind (so that the next search starts from
// none), also when it throws: budget_ended_error when a deadline ends it.
void complete_search(input_run& input, archive_context& context, run_records& records,
                     const std::vector<std::string>& items, const search_role& role, finished_search& search,
                     const std::filesystem::path& keep_as = {});

// The quick search (/fast) beside the full search: its settings, its records' key and its
// checkpoints are its own, so that neither search takes the other's decisions and an
// interrupted or budgeted run goes on from both. Its result is kept aside as
// "<name> (qlmk quick).7z".
class quick_search {
 public:
  quick_search(input_run& input, trial_engine& engine);
  // Prints its head line and runs it; throws budget_ended_error when a deadline ends it.
  void run(const std::vector<std::string>& items, std::function<void(const group_table&)> groups_formed = {});
  // Record lines this search wrote so far: what a later run can go on from.
  std::uint64_t lines_written() const { return records_.lines_written(); }
  const search_settings& settings() const { return settings_; }
  const run_records& records() const { return records_; }

  finished_search outcome;

 private:
  input_run& input_;
  run_settings settings_;
  archive_context context_;
  run_records records_;
};

// The folders' list for the finish, as a whole per-file phase leaves it.
void write_folder_list(const archive_paths& paths, const std::vector<std::string>& items, bool skip_dirs);

// The search whose result is smaller (the full search's of equal sizes), or none when neither
// has a result: the block stage starts from its groups.
const finished_search* smaller_search(const finished_search& full, const finished_search* quick);

// The block stage on the groups of the search whose result is smaller (the full search's of
// equal sizes), so that it starts from the best groups a search found. None when that search
// has no result, under /noblocks, or when the stage was given up.
std::optional<result_candidate> run_blocks_of_smaller(input_run& input, archive_context& context, run_records& records,
                                                      const finished_search& full, const finished_search* quick);

// The finished results that compete, the full search's first (of equal sizes it stays), then
// the quick search's, then the block stage's.
std::vector<result_candidate> finished_results(const finished_search& full, const finished_search* quick,
                                               const std::optional<result_candidate>& blocks = std::nullopt);
// Notes in the report the decisions and groups of the search whose result was kept, or of the
// first search that finished (the full search's when both did) when a one-shot was kept.
// Returns that search's name, "the block stage" when its result was kept, "the quick search's
// block stage" when that made the quick search's result kept, or "7-Zip's own archives" when a
// one-shot was kept.
std::string report_kept_search(input_run& input, finished_search& full, finished_search* quick);

}  // namespace qm
