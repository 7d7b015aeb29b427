#pragma once
// Each file's record, recalled from an earlier run's records or searched and recorded: the
// per-file search as the files phase starts it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "search/file_memory.h"
#include "search/record.h"
#include "trials/archive_context.h"

namespace qm {

// The per-file search of one file (filter trials, then codec search), or, when an earlier
// run recorded it, its record, with the lines it printed then shown again and marked.
param_record search_or_recall(archive_context& context, file_memory& memory, const std::string& item);

// One file's outcome under /fast: its record and the text shown under its name.
struct fast_file_outcome {
  param_record record;
  std::string text;
};

// The /fast per-file search of all the files, one outcome per file in the same order. The
// batches judge files side by side, so a file's record may depend on the others: earlier
// records are taken only when every file has one; otherwise all files are searched again
// and recorded. `runs` is set to the archiver runs made when the search ran.
std::vector<fast_file_outcome> fast_search_or_recall(archive_context& context, file_memory& memory,
                                                    const std::vector<std::string>& files,
                                                    std::optional<std::uint64_t>& runs);

// The complete lines of what a search printed, without the progress figures.
std::string result_lines(const std::string& transcript);
// A recorded line as it is shown again: "[recorded] " before each line.
std::string recalled_text(const std::string& lines);

}  // namespace qm
