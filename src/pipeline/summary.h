#pragma once
// What a run achieved, in the lines the user reads last.
#include <string>
#include <vector>

#include "pipeline/archive_report.h"

namespace qm {

// "Result: <in> -> <out> bytes (<signed percent>%), <runs> archiver runs in <h:mm:ss>", and a
// second line when the result is not smaller than the input.
std::string summary_lines(const archive_report& report);
// "Total: ..." over the archives that were rebuilt, when more than one archive was named.
std::string total_line(const std::vector<archive_report>& reports);

// "Timing: ..." how much of the wall time the archiver runs took (the switch /timing).
std::string timing_line(const archive_report& report);

std::string clock_text(std::chrono::seconds elapsed);  // h:mm:ss
// "Block stage: 377 bytes smaller than the search's result, in 52 archiver runs".
std::string block_stage_line(const block_stage_report& blocks);
// "Time budget 10m: it ended the full search at 3/7 groups; left undone: ...".
std::string budget_line(const budget_report& budget);

}  // namespace qm
