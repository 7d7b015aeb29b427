#pragma once
// The filters in front of a joined block's codec.
#include <cstddef>
#include <vector>

#include "assembly/blocks/block.h"
#include "assembly/blocks/block_budget.h"
#include "search/grouping.h"
#include "search/record.h"
#include "trials/archive_context.h"

namespace qm {

// Chooses the filters in front of each block's codec from those of its members' own methods:
// in rounds, each filter of the chain left out and each other one added, a block taking a
// chain only when strictly smaller. For blocks whose members' own methods name two filters or
// more, but those the level finishes on a sample; at most the level's filter rounds. Within
// the budget's share for changing blocks. Returns the blocks whose filters changed.
std::size_t choose_block_filters(archive_context& context, std::vector<block>& blocks,
                                 const std::vector<file_decision>& decisions, block_budget& budget);

}  // namespace qm
