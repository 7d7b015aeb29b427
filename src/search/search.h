#pragma once
// The per-file search: filter trials, then codec and LZMA-parameter trials.
#include <cstdint>
#include <string>

#include "trials/engine/archive_context.h"
#include "search/record.h"

namespace qm {

// What the filter trials leave for the codec search of the same file.
struct file_search_state {
  std::uint64_t best_size = 0;
};

// Fills the record's filter; the codec trials then run behind it.
void run_filter_trials(archive_context& context, const std::string& item, param_record& record,
                       file_search_state& state);
void codec_search(archive_context& context, const std::string& item, param_record& record, file_search_state& state);

// The whole search of one file: the filter trials, then the codec search behind the
// winning filter. Gives the file's record and the smallest size a trial reached.
struct file_search_result {
  param_record record;
  std::uint64_t best_size = 0;
};
file_search_result search_file(archive_context& context, const std::string& item);

}  // namespace qm
