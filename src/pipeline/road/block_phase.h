#pragma once
// The block stage of one input, after a search's group phase (see assembly/blocks/block.h).
#include <filesystem>
#include <optional>

#include "assembly/rivals/one_shot.h"
#include "pipeline/keeping/run_records.h"
#include "pipeline/road/input_run.h"
#include "search/grouping.h"
#include "search/record.h"
#include "trials/archive_context.h"

namespace qm {

inline constexpr const char* block_stage_result_label = "the block stage's result";
// The quick search's block stage's archive, when smaller than the quick search's own: it then
// stands for the quick search, under the quick search's name.
inline constexpr const char* quick_block_stage_result_label = "the quick search's block stage's result";

// Which block stage runs: the search's own, or at the default level also the quick search's,
// which is /fast's (the quick search's settings, the cheap form), so that the default never
// ends larger than /fast would.
struct block_stage_role {
  const char* phase;    // its phase in the report
  const char* heading;  // its head line
  bool quick;           // what it did goes to the report's quick_blocks
};
inline constexpr block_stage_role search_block_stage{"blocks", "The block stage", false};
inline constexpr block_stage_role quick_block_stage{"quick_blocks", "The quick search's block stage (/fast)", true};
// Under a time budget, before the full search: the quick search's groups finished as the
// default finishes blocks.
inline constexpr block_stage_role quick_groups_block_stage{"blocks", "The block stage on the quick search's groups",
                                                           false};

// Finishes the blocks of the search's groups and builds their archive, which competes with
// the search's result. None under /noblocks, without groups, or when the stage could not
// make its archive: a failed run, an error in the stage (a list, a records line or an archive
// that cannot be written, a job step Slurm cannot run: a warning line says which), or the time
// budget's end (the stage is then given up and its scratch archives removed; the results
// finished before stand). An interrupt goes through. Notes what it did in the report.
// `decisions` are the search's per-file decisions: a file far from its block's method may be
// split off. The size of every trial before the assembly goes to `records` as it ends, and
// what they hold answers a trial without a run: an interrupted stage goes on where it was.
std::optional<result_candidate> run_block_stage(input_run& input, archive_context& context, run_records& records,
                                                const group_table& table, const std::filesystem::path& search_result,
                                                const std::vector<file_decision>& decisions,
                                                const block_stage_role& role = search_block_stage);

}  // namespace qm
