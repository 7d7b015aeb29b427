#pragma once
// /fast's group routines.
#include <cstdint>

#include "assembly/group/group_context.h"

namespace qm {

// /fast: the same work by ordered searches (a few trials near the best so far, until none
// improves) instead of full sweeps.
void fast_bcj2_streams(group_context& group);
std::uint64_t fast_lzma_search(group_context& group, bool reevaluate);
std::uint64_t fast_ppmd_search(group_context& group, bool reevaluate);

}  // namespace qm
