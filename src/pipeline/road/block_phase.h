#pragma once
// The block stage of one input, after a search's group phase (see assembly/block_stage.h).
#include <filesystem>
#include <optional>

#include "assembly/one_shot.h"
#include "pipeline/keeping/run_records.h"
#include "pipeline/road/input_run.h"
#include "search/record.h"
#include "trials/engine/archive_context.h"

namespace qm {

inline constexpr const char* block_stage_result_label = "the block stage's result";

// Finishes the blocks of the search's groups and builds their archive, which competes with
// the search's result. None under /noblocks, without groups, or when the stage could not
// make its archive: a failed run, or the time budget's end (the stage is then given up and
// its scratch archives removed; the results finished before stand). Notes what it did in
// the report.
// `decisions` are the search's per-file decisions: a file far from its block's method may be
// split off. The size of every trial before the assembly goes to `records` as it ends, and
// what they hold answers a trial without a run: an interrupted stage goes on where it was.
std::optional<result_candidate> run_block_stage(input_run& input, archive_context& context, run_records& records,
                                                const group_table& table, const std::filesystem::path& search_result,
                                                const std::vector<file_decision>& decisions);

}  // namespace qm
