#pragma once
// The group phase of one input: the group pass, going on from an earlier run's checkpoint,
// and the groups as it left them.
#include <filesystem>

#include "pipeline/reports/archive_progress.h"
#include "pipeline/reports/archive_report.h"
#include "pipeline/keeping/run_records.h"
#include "search/grouping.h"
#include "search/record.h"
#include "trials/archive_context.h"

namespace qm {

// Returns the archive that holds every group. The pass goes on from the checkpoint of the
// records, and keeps one after each group and each step that writes no archive.
std::filesystem::path build_groups(archive_context& context, group_table& table, run_records& records,
                                   archive_progress& progress);
// Notes the groups and each file's group in the report.
void record_groups(const group_table& table, archive_report& report);

}  // namespace qm
