#include "assembly/blocks/block_filters.h"

#include <algorithm>
#include <cinttypes>
#include <map>

#include "assembly/blocks/block.h"
#include "assembly/blocks/block_budget.h"
#include "assembly/blocks/block_chain.h"
#include "assembly/blocks/block_finish.h"
#include "assembly/blocks/block_sample.h"
#include "assembly/blocks/block_start.h"
#include "assembly/blocks/block_trials.h"
#include "base/text_format.h"
#include "output/progress.h"
#include "search/grouping.h"

namespace qm {
namespace {

// The filters the members' own methods name, each once, in the members' order.
std::vector<filter_choice> member_filters(const block& item, const std::map<std::string, param_record>& own) {
  std::vector<filter_choice> filters;
  for (const auto& member : item.entry.members) {
    const auto found = own.find(member);
    if (found == own.end() || found->second.filter().none()) continue;
    const filter_choice filter = found->second.filter();
    if (std::find(filters.begin(), filters.end(), filter) == filters.end()) filters.push_back(filter);
  }
  return filters;
}

// Each filter of the chain left out, then each other filter of the pool added behind the rest.
std::vector<method_chain> filter_candidates(const block& item, const std::vector<filter_choice>& pool,
                                            const search_settings& settings) {
  std::vector<method_chain> chains;
  const std::vector<filter_choice> current = filters_of(item.chain);
  for (std::size_t at = 0; at < current.size(); ++at) {
    std::vector<filter_choice> fewer = current;
    fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(at));
    chains.push_back(with_filters(item.chain, fewer));
  }
  for (const filter_choice& filter : pool) {
    // A chain of several filters holds BCJ where BCJ2 stood.
    const filter_choice added = filter.id == filter_bcj2 && !current.empty() ? filter_choice{filter_bcj, 0} : filter;
    if (std::find(current.begin(), current.end(), added) != current.end()) continue;
    std::vector<filter_choice> more = current;
    more.push_back(added);
    chains.push_back(with_filters(item.chain, more));
  }
  const auto own_switches = item.chain.switches(settings);
  std::vector<method_chain> distinct;
  for (const method_chain& chain : chains) {
    const auto switches = chain.switches(settings);
    if (switches == own_switches || !block_chain_allowed(settings, chain)) continue;
    if (std::none_of(distinct.begin(), distinct.end(),
                     [&](const method_chain& known) { return known.switches(settings) == switches; })) {
      distinct.push_back(chain);
    }
  }
  return distinct;
}

// One round for the blocks marked open: each of their filter candidates, in one series.
// Returns the blocks that took one.
std::vector<bool> filter_round(archive_context& context, std::vector<block>& blocks,
                               const std::vector<std::vector<filter_choice>>& pools, const std::vector<bool>& open,
                               block_budget& budget) {
  const search_settings& settings = context.settings;
  std::vector<bool> better(blocks.size(), false);
  std::vector<std::pair<std::size_t, method_chain>> tried;
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    if (!open[index]) continue;
    for (const method_chain& chain : filter_candidates(blocks[index], pools[index], settings)) {
      if (budget.spend(budget.bytes_of(blocks[index]), true)) tried.emplace_back(index, chain);
    }
  }
  if (tried.empty()) return better;
  std::vector<trial> trials;
  for (std::size_t at = 0; at < tried.size(); ++at) {
    const auto& [index, chain] = tried[at];
    const std::string label = format_text("Filters of block %zu: %s", index + 1, chain_label(chain, settings).c_str());
    trials.push_back(alone_trial(context, blocks[index], chain, label, progress_prefix(at, tried.size())));
  }
  const auto sizes = run_for_sizes(context, trials);
  // Judged in order: a block takes a chain only when strictly smaller than its best so far.
  for (std::size_t at = 0; at < tried.size(); ++at) {
    block& item = blocks[tried[at].first];
    if (!sizes[at] || *sizes[at] >= *item.size) continue;
    item.size = sizes[at];
    item.chain = tried[at].second;
    better[tried[at].first] = true;
    context.out.print(format_text("%s - best: %" PRIu64 "\n", trials[at].label.c_str(), *sizes[at]));
  }
  return better;
}

}  // namespace

std::size_t choose_block_filters(archive_context& context, std::vector<block>& blocks,
                                 const std::vector<file_decision>& decisions, block_budget& budget) {
  const std::map<std::string, param_record> own_record = own_records(decisions);
  std::vector<std::vector<filter_choice>> pools;
  std::vector<bool> with_choices(blocks.size(), false);
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    pools.push_back(member_filters(blocks[index], own_record));
    with_choices[index] = blocks[index].size && !finished_on_sample(context.settings, budget, blocks[index]) &&
                          (pools.back().size() >= 2 || filters_of(blocks[index].chain).size() >= 2);
  }
  // Only the blocks a round changed look again.
  const std::vector<bool> changed = walk_rounds(
      std::move(with_choices), context.settings.level.blocks.filter_rounds,
      [&](int, const std::vector<bool>& open) { return filter_round(context, blocks, pools, open, budget); });
  return static_cast<std::size_t>(std::count(changed.begin(), changed.end(), true));
}

}  // namespace qm
