#pragma once
// The per-file phase of /fast. Instead of about 70 runs per file it runs a few batches: one
// non-solid run per method over all the files that method concerns, each file's packed size
// read from the listing. Filters are tried only where the content names them (an executable
// header, a wave's block alignment, a stride in the data). Large files are judged by trials of
// their own.
#include <cstdint>
#include <string>
#include <vector>

#include "trials/archive_context.h"
#include "search/record.h"

namespace qm {

struct fast_file_result {
  param_record record;
  std::vector<std::string> lines;  // the file's result lines, printed under its name
};

struct fast_search_report {
  std::vector<fast_file_result> files;  // one per given file, in the same order
  std::uint64_t runs = 0;               // archiver runs made, listings included
};

// Decides the record of every file (relative paths of the work folder's files).
fast_search_report fast_file_search(archive_context& context, const std::vector<std::string>& files);

}  // namespace qm
