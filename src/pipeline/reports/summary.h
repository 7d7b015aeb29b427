#pragma once
// What a run achieved, in the lines the user reads last.
#include <string>
#include <vector>

#include "pipeline/reports/archive_report.h"

namespace qm {

// "Result: <in> -> <out> bytes (<signed percent>%), <runs> archiver runs in <h:mm:ss>", what
// the runs cost ("Cost: <cpu> CPU seconds in archiver runs, <bytes> bytes compressed (<n> times
// the input)"), which result was kept, who opens it, what a time budget did, and a line when the result is not
// smaller than the input; then which of an earlier result and this run's was kept, and the
// records files that still hold other searches' records.
std::string summary_lines(const archive_report& report);
// "Not kept: <what>.", one line each: what of the input this system cannot carry.
std::string not_kept_lines(const std::vector<std::string>& not_kept);
// "Kept the earlier result of this input, ..." or "Replaced the earlier result ...: why".
std::string earlier_result_line(const earlier_result_note& earlier, std::uint64_t size);
// "Total: ..." and "Total cost: ..." over the archives that were rebuilt, when more than one
// archive was named.
std::string total_line(const std::vector<archive_report>& reports);

// "Timing: ..." how much of the wall time the archiver runs took (the switch /timing).
std::string timing_line(const archive_report& report);
// "Phase <name>: <runs> archiver runs, <wall> s wall, <run time> s in runs, <cpu> CPU seconds,
// <bytes> bytes compressed", one line per phase in order (the switch /timing).
std::vector<std::string> phase_timing_lines(const archive_report& report);

std::string clock_text(std::chrono::seconds elapsed);  // h:mm:ss
// "Block stage: 377 bytes smaller than the result of the search it started from, in 52
// archiver runs".
std::string block_stage_line(const block_stage_report& blocks);
// "Time budget 10m: it ended the full search in group 3 of 7; left undone: ...".
std::string budget_line(const budget_report& budget);
// "Kept: the quick search's result, 212 bytes smaller than the search's result.": which
// finished result became the result; "" when there was no choice.
std::string kept_summary_line(const archive_report& report);

}  // namespace qm
