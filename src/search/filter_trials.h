#pragma once
// The filter trials of the per-file search: which filter in front of the file's codec.
#include <cstdint>
#include <string>

#include "search/record.h"
#include "trials/archive_context.h"

namespace qm {

// Fills the record's filter; the codec trials then run behind it. `best_size`: the smallest
// size a trial of the file reached so far, which the filter trials leave for the codec search.
void run_filter_trials(archive_context& context, const std::string& item, param_record& record,
                       std::uint64_t& best_size);

}  // namespace qm
