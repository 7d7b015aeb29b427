#pragma once
// 7-Zip's own one-shot archives of the same files, the rivals of the searches' results.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "assembly/rivals/one_shot.h"
#include "pipeline/road/input_run.h"
#include "trials/archive_context.h"

namespace qm {

// Makes the rivals, keeps the smallest of them and the searches' finished results that passes
// `test` (of equal sizes the earlier, the results before the rivals; one that fails gives way
// to the next by size), and notes the choice in the report. Returns the archive kept.
std::filesystem::path keep_smallest_of_rivals(input_run& input, archive_context& context,
                                              const std::vector<std::string>& files, std::uint32_t list_number,
                                              const std::vector<result_candidate>& results, const result_test& test);

// Makes the rivals alone, first (a budgeted run's result that is never worse than them),
// under their own names.
std::vector<result_candidate> make_rivals(input_run& input, archive_context& context,
                                          const std::vector<std::string>& files, std::uint32_t list_number);
// Keeps the smallest of the searches' finished results and rivals made before, as above.
std::filesystem::path keep_smallest_of(input_run& input, const std::vector<result_candidate>& results,
                                       const std::vector<result_candidate>& rivals, const result_test& test);

}  // namespace qm
