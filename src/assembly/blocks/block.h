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
//
// The stage's steps each have a file of their own: block_start (the first blocks),
// block_gather, block_merge, block_filters, block_split, block_finish, block_archive (the
// assembly), beside what they share: block_chain, block_trials, block_sample, block_lists and
// block_budget.
#include <cstdint>
#include <optional>
#include <string>

#include "search/grouping.h"
#include "search/record.h"
#include "sevenzip/method_chain.h"

namespace qm {

// One solid block: its files, their list file and size, and its method chain. Each block the
// stage makes gets a list file of its own, so its list number names it; the label only shows it.
struct block {
  group_entry entry;  // members, list number and bytes; its record is where the chain began
  method_chain chain;
  std::optional<std::uint64_t> size;  // alone with its chain; none until measured
  std::string label;                  // "group 2", "group 1 + group 3", "bin/hello alone"
};

}  // namespace qm
