#include "pipeline/reports/summary.h"

#include <cinttypes>

#include "base/text_format.h"
#include "pipeline/road/time_budget.h"

namespace qm {
namespace {

// The sign follows the size, opposite to the savings in the JSON report: 1000 to 800 gives
// "-20.0%", and growth has a plus. An empty input gives "+0.0%" instead of a division by zero.
std::string change_text(std::uint64_t input, std::uint64_t output) {
  const double percent =
      input == 0 ? 0.0
                 : (static_cast<double>(output) - static_cast<double>(input)) * 100.0 / static_cast<double>(input);
  return format_text("%+.1f%%", percent);
}

std::string result_line(const char* head, std::uint64_t input, std::uint64_t output, std::uint64_t runs,
                        std::chrono::seconds elapsed) {
  return format_text("%s: %" PRIu64 " -> %" PRIu64 " bytes (%s), %" PRIu64 " archiver runs in %s\n", head, input,
                     output, change_text(input, output).c_str(), runs, clock_text(elapsed).c_str());
}

// What the runs cost: processor seconds and the bytes they compressed, also as a multiple of
// the input's bytes, the measure a search's growth is judged by.
std::string cost_line(const char* head, double cpu_seconds, std::uint64_t data_bytes, std::uint64_t input) {
  std::string line =
      format_text("%s: %.1f CPU seconds in archiver runs, %" PRIu64 " bytes compressed", head, cpu_seconds, data_bytes);
  // The multiple is left out for an input of 0 bytes. Otherwise 5000 bytes compressed for an input
  // of 1000 read as 5.0 times.
  if (input > 0) {
    line += format_text(" (%.1f times the input)", static_cast<double>(data_bytes) / static_cast<double>(input));
  }
  return line + "\n";
}

}  // namespace

// Hours are not folded into days: 3725 seconds give "1:02:05", and 100 hours give "100:00:00".
std::string clock_text(std::chrono::seconds elapsed) {
  const long long total = elapsed.count();
  return format_text("%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
}

std::string not_kept_lines(const std::vector<std::string>& not_kept) {
  std::string text;
  for (const auto& what : not_kept) text += "Not kept: " + what + ".\n";
  return text;
}

std::string summary_lines(const archive_report& report) {
  if (!report.has_result) {
    return format_text("Result: nothing to rebuild (no files, and folders skipped), %" PRIu64 " archiver runs in %s\n",
                       report.archiver_runs, clock_text(report.elapsed).c_str());
  }
  std::string text =
      "\n" + result_line("Result", report.input_size, report.final_size, report.archiver_runs, report.elapsed);
  text += cost_line("Cost", report.cpu_seconds, report.data_bytes, report.input_size);
  text += kept_summary_line(report);
  if (report.readers) text += opens_with_line(*report.readers) + decode_memory_line(report.readers->memory);
  if (report.budget) text += budget_line(*report.budget);
  if (report.blocks) text += block_stage_line(*report.blocks);
  if (report.final_size >= report.input_size) {
    text += "The input archive is already as small or smaller: the result can be discarded.\n";
  }
  if (report.earlier_result) text += earlier_result_line(*report.earlier_result, report.final_size);
  text += not_kept_lines(report.not_kept);
  for (const auto& file : report.kept_records_files) {
    text += "The records of other searches (other settings or other files) stay in \"" + file + "\".\n";
  }
  return text;
}

// Empty when no candidate was recorded as kept, which adds nothing to the summary.
std::string kept_summary_line(const archive_report& report) {
  if (report.kept.empty()) return {};
  std::string line = "Kept: " + report.kept;
  // The candidates are in the report smallest first, the kept one first of them.
  if (report.candidates.size() > 1 && report.kept_margin) {
    // Index 1 is the runner-up only because of that order; a list sorted otherwise would name the
    // wrong rival beside the margin.
    const std::string& next = report.candidates[1].label;
    line += *report.kept_margin == 0 ? ", as small as " + next
                                     : ", " + counted(*report.kept_margin, "byte") + " smaller than " + next;
  }
  return line + ".\n";
}

std::string earlier_result_line(const earlier_result_note& earlier, std::uint64_t size) {
  if (earlier.kept) {
    return format_text("Kept the earlier result of this input, %" PRIu64 " bytes: this run's, %" PRIu64
                       " bytes, is not smaller.\n",
                       earlier.size, size);
  }
  // A reason in `unreadable` takes precedence over the size, as such a result is replaced even
  // when it was the smaller one.
  return format_text("Replaced the earlier result of this input, %" PRIu64 " bytes: %s.\n", earlier.size,
                     earlier.unreadable.empty() ? "this run's is smaller" : earlier.unreadable.c_str());
}

std::string block_stage_line(const block_stage_report& blocks) {
  if (!blocks.size) return "Block stage: no archive (" + blocks.given_up + ")\n";
  // The test comes before the subtraction because the sizes are unsigned. 1000 against 990 reports
  // 10 bytes; an equal or larger archive falls through to "no gain".
  if (*blocks.size < blocks.search_size) {
    return "Block stage: " + counted(blocks.search_size - *blocks.size, "byte") +
           format_text(" smaller than the result of the search it started from, in %" PRIu64 " archiver runs\n", blocks.runs);
  }
  return format_text("Block stage: no gain over the result of the search it started from, in %" PRIu64 " archiver runs\n", blocks.runs);
}

std::string budget_line(const budget_report& budget) {
  // The cast drops a fraction of a second, so 90.7 is shown as 90 seconds.
  const std::string length = budget_text(std::chrono::seconds(static_cast<std::int64_t>(budget.seconds)));
  if (!budget.ended_search) return "Time budget " + length + ": the whole search fit in it.\n";
  // The name of the search gets a possessive ending, "the full search's", while "7-Zip's own
  // archives" already reads right as it stands. The comparison is with the exact text, so that
  // wording must match what the report was filled with.
  return "Time budget " + length + ": it ended " + budget.ended_in +
         (budget.position.empty() ? "" : " in " + budget.position) + "; left undone: " + budget.left_undone +
         "; the result is " + (budget.result_from == "7-Zip's own archives" ? budget.result_from : budget.result_from + "'s") +
         ", verified. " +
         (budget.recorded_progress ? "The records stay: the same command goes on from them.\n"
                                   : "It recorded nothing the same command could go on from: give it more time.\n");
}

std::string timing_line(const archive_report& report) {
  // Time with several runs in flight counts once in busy_seconds, so the difference is the time
  // spent with none. 200 s of wall time with 190 s busy leave 10 s, or 5.00%.
  const double outside = report.wall_seconds - report.busy_seconds;
  const double share = report.wall_seconds > 0 ? outside * 100.0 / report.wall_seconds : 0.0;
  return format_text("Timing: %.3f s wall, %.3f s with archiver runs in flight, %.3f s (%.2f%%) outside them\n",
                     report.wall_seconds, report.busy_seconds, outside, share);
}

// One line per phase, in the order of the report, each with its line end.
std::vector<std::string> phase_timing_lines(const archive_report& report) {
  std::vector<std::string> lines;
  for (const auto& phase : report.phases) {
    lines.push_back(format_text(
        "Phase %s: %" PRIu64 " archiver runs, %.3f s wall, %.3f s in runs, %.3f CPU seconds, %" PRIu64
        " bytes compressed\n",
        phase.name.c_str(), phase.runs, phase.seconds, phase.run_seconds, phase.cpu_seconds, phase.data_bytes));
  }
  return lines;
}

// Runs, time and cost count for every input, but sizes only for those with a result, so a failed
// input does not look as if it shrank to nothing. With one input going from 1000 to 800 and
// another of 500 failing, the line shows 1000 -> 800 and the runs of both.
std::string total_line(const std::vector<archive_report>& reports) {
  std::uint64_t input = 0, output = 0, runs = 0, data_bytes = 0;
  double cpu_seconds = 0;
  std::chrono::seconds elapsed{0};
  for (const auto& report : reports) {
    runs += report.archiver_runs;
    elapsed += report.elapsed;
    cpu_seconds += report.cpu_seconds;
    data_bytes += report.data_bytes;
    if (report.succeeded && report.has_result) {
      input += report.input_size;
      output += report.final_size;
    }
  }
  return result_line("Total", input, output, runs, elapsed) + cost_line("Total cost", cpu_seconds, data_bytes, input);
}

}  // namespace qm
