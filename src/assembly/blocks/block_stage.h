#pragma once
// The block stage: after the group phase, each solid block of the result is measured alone
// (one run of its files with its method chain), files of one type may be gathered, blocks
// that share content merged and files far from their block's method split off, and each
// block's chain is finished by an ordered search, one coordinate after another: those the
// group phase leaves untouched (7-Zip's order by type, the codec, the match finder, PPMd's
// memory, Bzip2's passes) and again those it tuned (fast bytes, lc, lp, pb, a PPMd order,
// the fast bytes of BCJ2's streams), since a block measured alone may take other values than
// its group did on the growing archive. The blocks are then added one run each into an
// archive of their own, which competes with the other results.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "assembly/blocks/block_budget.h"
#include "search/fast_search.h"
#include "search/record.h"
#include "search/sampling.h"
#include "sevenzip/method_chain.h"
#include "trials/archive_context.h"
#include "trials/trial_engine.h"

namespace qm {

// One solid block: its files, their list file and size, and its method chain. Each block the
// stage makes gets a list file of its own, so its list number names it; the label only shows it.
struct block {
  group_entry entry;  // members, list number and bytes; its record is where the chain began
  method_chain chain;
  std::optional<std::uint64_t> size;  // alone with its chain; none until measured
  std::string label;                  // "group 2", "group 1 + group 3", "bin/hello alone"
};

// A block for each group, in table order, with the chain the group pass kept for it, or else
// that of its first file's own method (its record in `decisions`, the one the group was made
// from). List numbers are given from first_list_number on.
std::vector<block> blocks_from_groups(const group_table& table, const std::vector<file_decision>& decisions,
                                      std::uint32_t first_list_number);

// Each file's own method (the record of its per-file decision), by item.
std::map<std::string, param_record> own_records(const std::vector<file_decision>& decisions);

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
// group phase tuned them, and the fast bytes take no finer values. (On the block benchmark
// the others took 25% of the stage's bytes compressed for 4 bytes of its 15,900.)
inline constexpr finishing_step fast_level_steps[] = {
    finishing_step::order_by_type,   finishing_step::match_finder, finishing_step::fast_bytes,
    finishing_step::literal_context, finishing_step::ppmd_order,   finishing_step::ppmd_memory,
    finishing_step::bzip2_passes,
};

// /fast judges no block above this many bytes on a sample: it would hold a sixteenth of it
// or less, too little to choose its chain by (on 100 MB of libraries the sample's choice was
// 0.2% smaller on the sample and 0.04% larger on the whole). Such a block runs a few chains
// whole instead (large_block_candidates); the default finishes it whole.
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

// Whether the settings allow the chain: each of its filters in front of its codec, as many
// filters in one chain (libarchive reads one), and its lc and lp.
bool block_chain_allowed(const search_settings& settings, const method_chain& chain);

// "Delta 4 + lzma:lc3:lp0:pb2:fb64:mf=bt2": the chain as the block lines show it; behind it
// in brackets the fast bytes of BCJ2's streams, "by type" for 7-Zip's order by type:
// "BCJ2 + lzma:lc3:lp0:pb2:fb273 (streams fb128, fb22)".
std::string chain_label(const method_chain& chain, const search_settings& settings);

// The trial of a block's files alone with `chain`: a new archive, with nothing to start from.
trial alone_trial(archive_context& context, const block& item, const method_chain& chain, std::string label,
                  std::string prefix);

// A sample of a block's data for /fast: none (path empty) for a block judged whole.
struct block_sample {
  std::filesystem::path path;
  std::uint64_t bytes = 0;
  bool used() const { return !path.empty(); }
};

// Writes `name` in the sample folder (made on first need) with fast_sample_bytes of evenly
// spaced pieces of the block's members, one after the other: for a block of more than
// fast_sample_above bytes; none for a smaller block or when it cannot be written.
block_sample write_block_sample(const archive_context& context, const block& item,
                                std::optional<sample_folder>& folder, const std::string& name);

// The trial of `chain` on a sample of the block's data (a file of evenly spaced pieces of its
// members, one after the other); " (sample)" follows the label.
trial sample_trial(archive_context& context, const block& item, const method_chain& chain,
                   const std::filesystem::path& sample, std::string label, std::string prefix);

// Whether /fast leaves the block's trials that run it whole (its filters) to the default: a
// block of more than fast_sample_above bytes, whose finishing /fast judges on a sample.
bool fast_level_large(bool fast_level, const block_budget& budget, const block& item);

// Runs the trials as one series, judged in order, and returns each one's size; none for a
// run that failed (its line is printed), which only loses.
std::vector<std::optional<std::uint64_t>> run_for_sizes(archive_context& context, const std::vector<trial>& trials);

// Measures every block not yet measured alone, in one series. False when a block's run
// failed (its line is printed): the stage cannot go on without it.
bool measure_blocks(archive_context& context, std::vector<block>& blocks);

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

// What a block holds, as far as merging goes: blocks of one kind are likely to share matches.
enum class block_kind { program, recording, text, other };
block_kind kind_of(const block& item);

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

// The filters in front of a chain's codec, in order; none for a chain without one.
std::vector<filter_choice> filters_of(const method_chain& chain);
// The chain with these filters (each once, in order) in front of its codec.
method_chain with_filters(method_chain chain, std::vector<filter_choice> filters);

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

// Chooses the filters in front of each block's codec from those of its members' own methods:
// in rounds, each filter of the chain left out and each other one added, a block taking a
// chain only when strictly smaller. For blocks whose members' own methods name two filters or
// more. `fast_level` (/fast) stops after one round. Within the budget's share for changing blocks.
// Returns the blocks whose filters changed.
std::size_t choose_block_filters(archive_context& context, std::vector<block>& blocks,
                                 const std::vector<file_decision>& decisions, bool fast_level, block_budget& budget);

// Splits off, into a block of its own, a file whose own method (its filter and codec in
// `decisions`, from the per-file search) is far from its block's: another codec, or another filter. Taken
// when the rest of the block and the file alone are strictly smaller than the block, each
// block counted less `archive_cost`. Within the budget's share for changing blocks; none at
// /fast. Returns the splits taken.
std::size_t split_blocks(archive_context& context, std::vector<block>& blocks,
                         const std::vector<file_decision>& decisions, block_lists& lists, block_budget& budget,
                         std::uint64_t archive_cost);

// The chain a record names, at the archiver's own fast bytes.
method_chain record_chain(const param_record& record);

// Adds the blocks one update run each, in order, each with its own chain, into `target`.
// Returns its size, or none when a run failed (its line is printed; `target` is removed).
std::optional<std::uint64_t> assemble_blocks(archive_context& context, const std::vector<block>& blocks,
                                             const std::filesystem::path& target);

}  // namespace qm
