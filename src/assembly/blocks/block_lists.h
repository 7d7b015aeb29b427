#pragma once
// The list files of the blocks the block stage makes.
#include <cstdint>
#include <vector>

#include "assembly/blocks/block.h"
#include "base/archive_paths.h"

namespace qm {

// The list numbers the stage gives new blocks (merged or split off), from after its first
// blocks' on; every list it wrote, so that it can remove them.
struct block_lists {
  std::uint32_t next = 0;
  std::vector<std::uint32_t> written;
};

// Writes a block's list file (its members, in their order). Its number goes among the written
// lists first, so that removing them removes the file however the writing ends.
void write_block_list(const archive_paths& paths, const block& item, block_lists& lists);
// Removes every list file the stage wrote.
void remove_written_lists(const archive_paths& paths, const block_lists& lists);

}  // namespace qm
