#pragma once
// 7-Zip's own one-shot archives of the same files, the rivals of the search's result.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/input_run.h"
#include "trials/archive_context.h"

namespace qm {

// Makes the rivals, keeps the smallest of them and the search's result, and notes the
// choice in the report. Returns the archive kept.
std::filesystem::path keep_smallest_of_rivals(input_run& input, archive_context& context,
                                              const std::vector<std::string>& files, std::uint32_t list_number,
                                              const std::filesystem::path& search_result);

}  // namespace qm
