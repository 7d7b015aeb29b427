#pragma once
// The splitting off of files far from their block's method.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "assembly/blocks/block.h"
#include "assembly/blocks/block_budget.h"
#include "assembly/blocks/block_lists.h"
#include "search/grouping.h"
#include "search/record.h"
#include "trials/archive_context.h"

namespace qm {

// Splits off, into a block of its own, a file whose own method (its filter and codec in
// `decisions`, from the per-file search) is far from its block's: another codec, or another filter. Taken
// when the rest of the block and the file alone are strictly smaller than the block, each
// block counted less `archive_cost`. Within the budget's share for changing blocks; none at
// /fast. Returns the splits taken.
std::size_t split_blocks(archive_context& context, std::vector<block>& blocks,
                         const std::vector<file_decision>& decisions, block_lists& lists, block_budget& budget,
                         std::uint64_t archive_cost);

}  // namespace qm
