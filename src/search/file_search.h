#pragma once
// The per-file search: filter trials, then codec and LZMA-parameter trials.
#include <cstdint>
#include <string>

#include "search/record.h"
#include "trials/archive_context.h"

namespace qm {

// The whole search of one file: the filter trials, then the codec search behind the
// winning filter. Gives the file's record and the smallest size a trial reached.
struct file_search_result {
  param_record record;
  std::uint64_t best_size = 0;
};
file_search_result search_file(archive_context& context, const std::string& item);

}  // namespace qm
