#pragma once
// The road of one input from its items to the archive to finish: one sequence of stages,
// whatever limits it (road_limit.h).
#include <filesystem>
#include <string>
#include <vector>

#include "assembly/rivals/competition.h"
#include "pipeline/keeping/run_records.h"
#include "pipeline/road/input_run.h"
#include "pipeline/road/road_limit.h"
#include "trials/archive_context.h"

namespace qm {

// 7-Zip's own archives where the limit puts them first; the quick search (/fast; not under
// /fast, where the /fast search is the only one); where the limit says so, the block stage on
// the quick search's groups; the full search, whose lines stay those of a run without the
// quick one; the block stage on the groups of the search whose result is smaller; the
// folders' list; the competition of every finished result with 7-Zip's own archives (the
// smallest that passes `test` is kept); the kept search's decisions and groups go to the
// report. A stage the limit ends stops the road there, and what finished before competes.
// Returns the archive to finish.
std::filesystem::path walk_road(input_run& input, archive_context& context, run_records& records,
                                const std::vector<std::string>& items, road_limit& limit, const result_test& test);

}  // namespace qm
