#pragma once
// The gathering of the files of one type into a block of their own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assembly/blocks/block.h"
#include "assembly/blocks/block_budget.h"
#include "assembly/blocks/block_lists.h"
#include "trials/archive_context.h"

namespace qm {

// The kind of file a name holds, as far as gathering goes: its last suffix that is not a
// number, in lower case ("so" for "libz.so.1", "png"); empty when it has none.
std::string file_type(const std::string& item);

// Gathers the files of one type that lie in several blocks into one block of their own:
// tried with each of those blocks' chains, the rests of the blocks with their own; taken when
// the gathered block and the rests are strictly smaller than the blocks were, each block
// counted less `archive_cost`. One type at a time, in the order the types first appear; not a
// type with a small share of the input's bytes, and within the budget's share for changing
// blocks. Returns the types gathered.
std::size_t gather_blocks(archive_context& context, std::vector<block>& blocks, block_lists& lists,
                          block_budget& budget, std::uint64_t archive_cost);

}  // namespace qm
