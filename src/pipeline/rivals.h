#pragma once
// 7-Zip's own one-shot archives of the same files, the rivals of the search's result.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "assembly/one_shot.h"
#include "pipeline/input_run.h"
#include "trials/archive_context.h"

namespace qm {

// Makes the rivals, keeps the smallest of them, the search's result and `finished` (results
// made after the search: the block stage's), and notes the choice in the report. Returns the
// archive kept.
std::filesystem::path keep_smallest_of_rivals(input_run& input, archive_context& context,
                                              const std::vector<std::string>& files, std::uint32_t list_number,
                                              const std::filesystem::path& search_result,
                                              const std::vector<result_candidate>& finished = {});

// Makes the rivals alone, first (a budgeted run's result that is never worse than them),
// under their own names.
std::vector<result_candidate> make_rivals(input_run& input, archive_context& context,
                                          const std::vector<std::string>& files, std::uint32_t list_number);
// Keeps the smallest of a search's result (when there is one) and rivals made before, and
// notes the choice in the report. Returns the archive kept.
std::filesystem::path keep_smallest_of(input_run& input, const std::optional<result_candidate>& search_result,
                                       const std::vector<result_candidate>& rivals);

}  // namespace qm
