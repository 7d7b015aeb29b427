#pragma once
// One search of an input: its per-file phase, then its group phase.
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/archive_report.h"
#include "pipeline/input_run.h"
#include "pipeline/run_records.h"
#include "search/record.h"
#include "trials/archive_context.h"

namespace qm {

struct searched_input {
  std::vector<std::string> files;  // the file items, in list order
  std::filesystem::path result;    // the archive that holds every group; empty without groups
};

// How a search shows in the report and whether it keeps checkpoints (as build_groups takes it).
struct search_role {
  std::string phase_prefix;  // before the phases' names: "quick_files"
  bool keep_checkpoints = true;
};

// Decides every file (into `decisions` and `table`) and builds the groups.
searched_input run_search(input_run& input, archive_context& context, run_records& records,
                          const std::vector<std::string>& items, group_table& table,
                          std::vector<file_decision>& decisions, const search_role& role = {});

}  // namespace qm
