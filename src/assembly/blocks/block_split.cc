#include "assembly/blocks/block_split.h"

#include <algorithm>
#include <cinttypes>
#include <map>

#include "assembly/blocks/block.h"
#include "assembly/blocks/block_archive.h"
#include "assembly/blocks/block_budget.h"
#include "assembly/blocks/block_chain.h"
#include "assembly/blocks/block_lists.h"
#include "assembly/blocks/block_start.h"
#include "assembly/blocks/block_trials.h"
#include "base/text_format.h"
#include "output/progress.h"
#include "search/grouping.h"

namespace qm {
namespace {

std::uint8_t codec_family(std::uint8_t codec) { return codec == codec_lzma ? std::uint8_t{codec_lzma2} : codec; }

// Far: the file's own codec is of another family, or its filter is none of the block's.
bool far_from(const param_record& own, const method_chain& chain) {
  if (codec_family(own.codec_id) != codec_family(chain.codec.codec)) return true;
  const filter_choice filter = own.filter();
  if (filter == chain.filter) return false;
  return std::find(chain.more_filters.begin(), chain.more_filters.end(), filter) == chain.more_filters.end();
}

// At most this many splits are tried in all: each costs two runs.
constexpr std::size_t most_split_trials = 16;

}  // namespace

std::size_t split_blocks(archive_context& context, std::vector<block>& blocks,
                         const std::vector<file_decision>& decisions, block_lists& lists, block_budget& budget,
                         std::uint64_t archive_cost) {
  const search_settings& settings = context.settings;
  if (!settings.level.blocks.split) return 0;
  const std::map<std::string, param_record> own_record = own_records(decisions);
  std::size_t splits = 0;
  std::size_t tried = 0;
  std::map<std::string, bool> looked_at;  // by item: tried already
  for (;;) {
    // One candidate per block per round: its first far file not yet tried.
    struct candidate {
      std::size_t index;
      std::string item;
      block rest;
      block alone;
    };
    std::vector<candidate> candidates;
    for (std::size_t index = 0; index < blocks.size() && tried + candidates.size() < most_split_trials; ++index) {
      const block& item = blocks[index];
      if (!item.size || item.entry.members.size() < 2) continue;
      for (const auto& member : item.entry.members) {
        const auto found = own_record.find(member);
        if (found == own_record.end() || looked_at[member] || !far_from(found->second, item.chain)) continue;
        const method_chain alone_chain = record_chain(found->second);
        if (!block_chain_allowed(settings, alone_chain)) continue;
        looked_at[member] = true;
        block rest = item;
        std::erase(rest.entry.members, member);
        rest.size.reset();
        block alone{item.entry, alone_chain, std::nullopt, member + " alone"};
        alone.entry.members = {member};
        // The rest and the file alone: the whole block's bytes.
        if (!budget.spend(budget.bytes_of(rest) + budget.bytes_of(alone), true)) continue;
        rest.entry.list_number = lists.next++;
        alone.entry.record = found->second;
        alone.entry.list_number = lists.next++;
        // data_bytes stay the whole block's: an upper bound is enough for the memory estimate.
        candidates.push_back({index, member, std::move(rest), std::move(alone)});
        break;
      }
    }
    if (candidates.empty()) break;
    tried += candidates.size();
    std::vector<trial> trials;
    for (std::size_t at = 0; at < candidates.size(); ++at) {
      for (const block* part : {&candidates[at].rest, &candidates[at].alone}) {
        write_block_list(context.paths, *part, lists);
        trials.push_back(alone_trial(context, *part, part->chain,
                                     format_text("Split: %s%s", candidates[at].item.c_str(),
                                                 part == &candidates[at].rest ? " (the rest of its block)" : ""),
                                     progress_prefix(trials.size(), 2 * candidates.size())));
      }
    }
    const std::vector<std::optional<std::uint64_t>> sizes = run_for_sizes(context, trials);
    std::vector<block> added;
    for (std::size_t at = 0; at < candidates.size(); ++at) {
      candidate& split = candidates[at];
      const auto& rest = sizes[2 * at];
      const auto& alone = sizes[2 * at + 1];
      if (!rest || !alone) continue;
      block& whole = blocks[split.index];
      // Each block counted less one archive's fixed cost: the bytes it would hold in one archive.
      const bool taken = *rest + *alone < *whole.size + archive_cost;
      context.out.print(format_text("Split: %s - alone %" PRIu64 " + the rest %" PRIu64 ", together %" PRIu64
                                    " bytes in the archive: %s\n",
                                    split.item.c_str(), bytes_in_archive(*alone, archive_cost),
                                    bytes_in_archive(*rest, archive_cost), bytes_in_archive(*whole.size, archive_cost),
                                    taken ? "split off" : "kept in its block"));
      if (!taken) continue;
      split.rest.size = rest;
      split.alone.size = alone;
      whole = std::move(split.rest);
      added.push_back(std::move(split.alone));
      ++splits;
    }
    blocks.insert(blocks.end(), added.begin(), added.end());
  }
  return splits;
}

}  // namespace qm
