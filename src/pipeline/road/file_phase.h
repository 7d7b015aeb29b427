#pragma once
// The per-file phase: each item's head line, each file's record (searched, recalled, or
// decided by the /fast batches) and its group.
#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/reports/archive_progress.h"
#include "pipeline/reports/archive_report.h"
#include "pipeline/keeping/run_records.h"
#include "search/grouping.h"
#include "search/record.h"
#include "trials/archive_context.h"

namespace qm {

// What the per-file phase fills in for one input.
struct file_phase {
  archive_context& context;
  run_records& records;
  archive_progress& progress;
  group_table& table;                     // the groups the files join
  std::vector<file_decision>& decisions;  // each file's record, for the report
};

// Goes through the items in list order; returns the file items, in list order.
std::vector<std::string> search_items(file_phase& phase, const std::vector<std::string>& items, bool skip_dirs);

// "[3/7] File: docs/notes.txt" after a rule.
void print_item_head(archive_context& context, const char* kind, std::uint64_t position, std::uint64_t count,
                     const std::string& item);

// The group phase as the table stands, and one group's part of it.
std::vector<planned_group> group_plan(const group_table& table, const search_settings& settings);
planned_group planned_group_of(const group_entry& entry, const search_settings& settings);

}  // namespace qm
