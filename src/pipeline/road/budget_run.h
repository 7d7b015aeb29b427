#pragma once
// The search of one input within a time budget ("/time#").
#include <chrono>
#include <filesystem>

#include "pipeline/inputs/input.h"
#include "pipeline/road/input_run.h"
#include "pipeline/keeping/run_records.h"
#include "trials/engine/archive_context.h"

namespace qm {

// Spends the budget so that a finished result exists early and gets better while time is
// left, and keeps the finish's reserve: 7-Zip's own archives first, then the quick search
// (/fast), then the full search; a search the budget ends is given up, and every result
// finished before competes, as without a budget (so a budget the full search fits in gives
// the default's archive). Both searches keep checkpoints, so the same command goes further.
// Under /fast the /fast search is the only one. Returns the archive to finish.
// Throws archive_error when not even 7-Zip's own archives could be made in time.
std::filesystem::path search_within_budget(input_run& input, archive_context& context, run_records& records,
                                           const prepared_input& prepared,
                                           std::chrono::steady_clock::duration input_time);

}  // namespace qm
