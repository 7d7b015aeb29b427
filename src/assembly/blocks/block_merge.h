#pragma once
// The merging of blocks that are likely to share matches.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "assembly/blocks/block.h"
#include "assembly/blocks/block_budget.h"
#include "assembly/blocks/block_lists.h"
#include "trials/archive_context.h"

namespace qm {

// What a block holds, as far as merging goes: blocks of one kind are likely to share matches.
enum class block_kind { program, recording, text, other };
block_kind kind_of(const block& item);

// Merges blocks of one kind (programs of any architecture, recordings, texts) and blocks
// that hold a file of the same name (not a name found in many blocks), two at a time, in
// rounds until no pair is left to try or a round saved less than its runs cost. A pair is
// judged cheaply first (one fast run of the joined files against fast runs of the parts),
// then, the most promising pairs first, with real runs: the merged block with one filter, the
// other's, and both chained (a filter is added only where the block shrinks), with the larger
// part's codec; it is taken when strictly smaller than the parts. Both sides count the bytes
// they would hold in one archive (each block less `archive_cost`). A promising pair whose
// block is in another pair's real runs of the round is tried in a later round, unless one of
// its blocks was merged. Within the budget's share for changing blocks. Returns the merges
// taken.
std::size_t merge_blocks(archive_context& context, std::vector<block>& blocks, block_lists& lists,
                         block_budget& budget, std::uint64_t archive_cost);

}  // namespace qm
