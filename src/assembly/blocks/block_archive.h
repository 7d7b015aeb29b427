#pragma once
// The archive of blocks: the blocks added one run each, and what one archive costs beside
// the blocks it holds.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "assembly/blocks/block.h"
#include "trials/archive_context.h"

namespace qm {

// One archive's fixed cost (its start header, the frame of its header record): what two
// blocks take more as two archives than as two blocks of one. Gathering, merging and
// splitting compare sides of different numbers of blocks, each measured as an archive of its
// own; less this cost each, a side counts the bytes its blocks will hold in the one archive.
// Measured once, on the two smallest blocks: the first alone, then the second added to its
// archive (outside the engine's memo: the second run reads the first's archive). Prints what
// it measured; 0 when fewer than two blocks are measured or a run failed.
std::uint64_t measure_archive_cost(archive_context& context, const std::vector<block>& blocks);

// A block's size alone less one archive's fixed cost: the bytes it will hold in the archive.
std::uint64_t bytes_in_archive(std::uint64_t size, std::uint64_t archive_cost);

// Adds the blocks one update run each, in order, each with its own chain, into `target`.
// Returns its size, or none when a run failed (its line is printed; `target` is removed).
std::optional<std::uint64_t> assemble_blocks(archive_context& context, const std::vector<block>& blocks,
                                             const std::filesystem::path& target);

}  // namespace qm
