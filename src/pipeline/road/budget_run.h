#pragma once
// The search of one input within a time budget ("/time#").
#include <chrono>
#include <filesystem>

#include "assembly/rivals/competition.h"
#include "pipeline/inputs/input.h"
#include "pipeline/road/input_run.h"
#include "pipeline/road/search_stages.h"
#include "pipeline/keeping/run_records.h"
#include "trials/archive_context.h"

namespace qm {

// Spends the budget so that a finished result exists early and gets better while time is
// left, and keeps the finish's reserve: 7-Zip's own archives first, then the quick search
// (/fast), then the full search; a search the budget ends is given up, and every result
// finished before competes, as without a budget (so a budget the full search fits in gives
// the default's archive). Both searches keep checkpoints, so the same command goes further.
// Under /fast the /fast search is the only one. Returns the archive to finish.
// The smallest finished result that passes `test` is kept. Throws archive_error when not even
// 7-Zip's own archives could be made in time.
std::filesystem::path search_within_budget(input_run& input, archive_context& context, run_records& records,
                                           const prepared_input& prepared,
                                           std::chrono::steady_clock::duration input_time, const result_test& test);

// A search as the finish's reserve sees it: its groups and result, and its settings.
struct reserve_search {
  const finished_search& search;
  const search_settings& settings;
};

// Whether the finish may have to test an archive that decodes slowly (PPMd, BZip2): the
// smallest finished result is one (of equal sizes the earlier: the searches', in the order
// given, before 7-Zip's own), or the stage under way starts from groups that may hold one
// (`under_way`: the groups a search forms, or those the block stage starts from).
bool finish_may_be_slow(const std::vector<result_candidate>& one_shots, const std::vector<reserve_search>& finished,
                        const reserve_search* under_way = nullptr);

}  // namespace qm
