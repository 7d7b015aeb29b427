#pragma once
// The codec search of the per-file search: codec and LZMA-parameter trials behind the filter
// the filter trials chose.
#include <cstdint>
#include <string>

#include "search/record.h"
#include "trials/archive_context.h"

namespace qm {

void codec_search(archive_context& context, const std::string& item, param_record& record, std::uint64_t& best_size);

}  // namespace qm
