#pragma once
// The finishing of the blocks' chains: the steps, the chains each tries, and the rounds.
#include <cstdint>
#include <functional>
#include <vector>

#include "assembly/blocks/block.h"
#include "assembly/blocks/block_budget.h"
#include "search/fast_search.h"
#include "sevenzip/method_chain.h"
#include "sevenzip/search_settings.h"
#include "trials/archive_context.h"

namespace qm {

// The steps of the finishing, in the order they run; each tries a few values of one
// coordinate of every block's chain.
enum class finishing_step {
  order_by_type,     // 7-Zip's order by type against by name, in a block of several files
                     // (/fast: of several types, judged whole)
  codec,             // LZMA against LZMA2 with the same parameters
  match_finder,      // bt2, bt3, hc4 against 7-Zip's bt4
  fast_bytes,        // coarse values
  fast_bytes_finer,  // half-way to the neighbours of the best
  literal_context,   // lc, up to 8 for LZMA
  literal_position,  // lp
  position_bits,     // pb
  bcj2_call_stream,  // behind BCJ2: the fast bytes of its call stream's coder
  bcj2_jump_stream,  // and of its jump stream's
  ppmd_order,
  ppmd_memory,
  bzip2_passes,
};
inline constexpr finishing_step finishing_steps[] = {
    finishing_step::order_by_type,    finishing_step::codec,            finishing_step::match_finder,
    finishing_step::fast_bytes,       finishing_step::fast_bytes_finer, finishing_step::literal_context,
    finishing_step::literal_position, finishing_step::position_bits,    finishing_step::bcj2_call_stream,
    finishing_step::bcj2_jump_stream, finishing_step::ppmd_order,       finishing_step::ppmd_memory,
    finishing_step::bzip2_passes,
};

// A later round walks the steps again for the blocks whose chain the round before changed: a
// coordinate taken late (pb) can make an earlier one (lp, fast bytes) worth another look.
// At most this many rounds in all.
inline constexpr int finishing_rounds = 4;
// /fast makes one round of the steps that pay at its cost: the codec, lp and pb stay as the
// group phase tuned them, and the fast bytes take no finer values; the other steps cost a
// large share of the stage's bytes compressed for a few bytes.
inline constexpr finishing_step fast_level_steps[] = {
    finishing_step::order_by_type,   finishing_step::match_finder, finishing_step::fast_bytes,
    finishing_step::literal_context, finishing_step::ppmd_order,   finishing_step::ppmd_memory,
    finishing_step::bzip2_passes,
};

// /fast judges no block above this many bytes on a sample: it would hold a sixteenth of it
// or less, too little to choose its chain by (a chain smaller on such a sample can be larger
// on the whole). Such a block runs a few chains whole instead (large_block_candidates); the
// default finishes it whole.
inline constexpr std::uint64_t fast_finish_most = 16 * fast_sample_bytes;

// Rounds over the blocks marked open: `round` tries them (rounds are numbered from 1) and says
// which blocks it changed; only those stay open, until a round changes none or `most_rounds`
// ran. Returns the blocks any round changed.
using block_round = std::function<std::vector<bool>(int round, const std::vector<bool>& open)>;
std::vector<bool> walk_rounds(std::vector<bool> open, int most_rounds, const block_round& round);

// The chains one step tries for a block, in the order they are judged: only chains the
// settings allow (the reader target), never the block's own, and a hash chain only with
// bounded cycles. `fast_level` (/fast) tries fewer.
std::vector<method_chain> step_candidates(const block& item, finishing_step step, const search_settings& settings,
                                          bool fast_level);

// /fast's whole runs of a block above fast_finish_most, in the order they are judged: its
// chain with the most fast bytes, that with the other LZMA codec, with 7-Zip's own lc, lp and
// pb, and for files of several types in 7-Zip's other order (what usually wins on a large
// block, where a sample could not choose). Only chains
// the settings allow, none the block has; none for a block of another codec.
std::vector<method_chain> large_block_candidates(const block& item, const search_settings& settings);

// Runs the steps over every measured block, one series per step for all blocks; a block
// takes a chain only when it is strictly smaller alone, of equal sizes the earlier. Then, in
// rounds, the steps again for the blocks whose chain the round before changed, until a round
// changes none (finishing_rounds at most; /fast: one round of fast_level_steps). /fast judges
// a block of more than fast_sample_above bytes on a sample of fast_sample_bytes, as its group
// phase does, and runs the chain the sample chose on the whole block once: taken only when
// strictly smaller there; a block above fast_finish_most runs whole only the chains of
// large_block_candidates, before the others' finishing. Prints a line for
// each chain a block takes and for each later round. Trials beyond the budget are left out.
void finish_blocks(archive_context& context, std::vector<block>& blocks, bool fast_level, block_budget& budget);

}  // namespace qm
