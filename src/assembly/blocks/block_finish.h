#pragma once
// The finishing of the blocks' chains: the steps, the chains each tries, and the rounds.
#include <cstdint>
#include <functional>
#include <vector>

#include "assembly/blocks/block.h"
#include "assembly/blocks/block_budget.h"
#include "sevenzip/method_chain.h"
#include "sevenzip/search_settings.h"
#include "trials/archive_context.h"

namespace qm {

// Rounds over the blocks marked open: `round` tries them (rounds are numbered from 1) and says
// which blocks it changed; only those stay open, until a round changes none or `most_rounds`
// ran. Returns the blocks any round changed.
using block_round = std::function<std::vector<bool>(int round, const std::vector<bool>& open)>;
std::vector<bool> walk_rounds(std::vector<bool> open, int most_rounds, const block_round& round);

// The chains one step tries for a block, in the order they are judged: only chains the
// settings allow (the reader target), never the block's own, and a hash chain only with
// bounded cycles. The settings' level gives the values it tries.
std::vector<method_chain> step_candidates(const block& item, finishing_step step, const search_settings& settings);

// The whole runs of a block too large to finish on a sample (above the level's
// whole_runs_above), in the order they are judged: its chain with the most fast bytes, that
// with the other LZMA codec, with 7-Zip's own lc, lp and pb, and for files of several types in
// 7-Zip's other order (what usually wins on a large block, where a sample could not choose).
// Only chains the settings allow, none the block has; none for a block of another codec.
std::vector<method_chain> large_block_candidates(const block& item, const search_settings& settings);

// Runs the level's finishing steps over every measured block, one series per step for all
// blocks; a block takes a chain only when it is strictly smaller alone, of equal sizes the
// earlier. Then, in rounds, the steps again for the blocks whose chain the round before
// changed, until a round changes none or the level's rounds ran. A level with block samples
// judges an LZMA block above the sample's threshold on a sample, as its group phase does, and
// runs the chain the sample chose on the whole block once: taken only when strictly smaller
// there; a block above whole_runs_above runs whole only the chains of large_block_candidates,
// before the others' finishing. Prints a line for each chain a block takes and for each later
// round. Trials beyond the budget are left out.
void finish_blocks(archive_context& context, std::vector<block>& blocks, block_budget& budget);

}  // namespace qm
