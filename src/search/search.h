#pragma once
// The per-file search: filter trials, then codec and LZMA-parameter trials.
#include <cstdint>
#include <string>

#include "trials/archive_context.h"
#include "search/record.h"

namespace qm {

// Fills the record's filter; the codec trials then run behind it. `best_size`: the smallest
// size a trial of the file reached so far, which the filter trials leave for the codec search.
void run_filter_trials(archive_context& context, const std::string& item, param_record& record,
                       std::uint64_t& best_size);
void codec_search(archive_context& context, const std::string& item, param_record& record, std::uint64_t& best_size);

// The whole search of one file: the filter trials, then the codec search behind the
// winning filter. Gives the file's record and the smallest size a trial reached.
struct file_search_result {
  param_record record;
  std::uint64_t best_size = 0;
};
file_search_result search_file(archive_context& context, const std::string& item);

}  // namespace qm
