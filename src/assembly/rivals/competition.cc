#include "assembly/rivals/competition.h"

#include <algorithm>

#include "base/errors.h"
#include "base/text_format.h"
#include "platform/file_utils.h"

namespace qm {
namespace fs = std::filesystem;

std::optional<result_candidate> search_candidate(const fs::path& search_result, const std::string& label,
                                                 result_id id) {
  const auto size = try_measure_size(search_result);
  if (!size) return std::nullopt;
  return result_candidate{label, search_result, *size, id};
}

result_choice keep_smallest(console& out, const std::vector<result_candidate>& results,
                            const std::vector<result_candidate>& one_shots, std::uint64_t one_shot_runs,
                            const result_test& test) {
  std::vector<result_candidate> candidates = results;
  candidates.insert(candidates.end(), one_shots.begin(), one_shots.end());
  if (candidates.empty()) throw archive_error("no archive of the files could be kept");
  // Stable: of equal sizes the earlier candidate stays, the searches' results first.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const result_candidate& a, const result_candidate& b) { return a.size < b.size; });
  std::optional<std::string> first_failure;
  std::size_t kept = 0;
  // Ends with kept at the first candidate that passes. With sizes 100, 120 and 150 where the 100
  // fails, kept is 1, measured holds 120 and 150, and next is the 150. An empty test passes the
  // smallest at once.
  for (; kept < candidates.size(); ++kept) {
    const auto failure = test ? test(candidates[kept]) : std::nullopt;
    if (!failure) break;
    if (!first_failure) first_failure = *failure;
    out.print_warning("Warning: " + candidates[kept].label + " - failed: " + *failure +
                      (kept + 1 < candidates.size() ? "; the next by size is tried\n" : "\n"));
  }
  // The list is not empty, so getting here means at least one test failed and first_failure is
  // set.
  if (kept == candidates.size()) throw archive_error(*first_failure);
  result_choice choice;
  choice.measured.assign(candidates.begin() + static_cast<std::ptrdiff_t>(kept), candidates.end());
  choice.kept = choice.measured.front();
  if (choice.measured.size() > 1) choice.next = choice.measured[1];
  choice.one_shot_runs = one_shot_runs;
  // Only now that one passed: those that failed were moved aside or are damaged.
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i != kept) remove_file(candidates[i].archive);
  }
  out.print(kept_line(choice));
  return choice;
}

std::string kept_line(const result_choice& choice) {
  std::string line = "Kept: " + choice.kept.label + " (" + counted(choice.kept.size, "byte") + ")";
  if (!choice.next) return line + ", the only candidate\n";
  // Cannot wrap below zero: next follows kept in ascending order. Sizes 1000 and 1200 give a
  // margin of 200.
  const std::uint64_t margin = choice.next->size - choice.kept.size;
  if (margin == 0) return line + format_text(", as small as %s\n", choice.next->label.c_str());
  return line + ", " + counted(margin, "byte") + " smaller than " + choice.next->label + " (" +
         counted(choice.next->size, "byte") + ")\n";
}

}  // namespace qm
