#include "assembly/blocks/block_gather.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>

#include "assembly/blocks/block.h"
#include "assembly/blocks/block_archive.h"
#include "assembly/blocks/block_budget.h"
#include "assembly/blocks/block_chain.h"
#include "assembly/blocks/block_lists.h"
#include "assembly/blocks/block_sample.h"
#include "assembly/blocks/block_trials.h"
#include "base/text_format.h"
#include "output/progress.h"

namespace qm {
namespace {

bool all_digits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A type holding less than this part of the input's bytes is not gathered.
constexpr std::uint64_t smallest_gathered_share = 64;

// One type's gathering as it is tried: the gathered block with each chain, and the rest of
// each block it takes files from.
struct gathering {
  std::string type;
  std::vector<std::size_t> from;  // the blocks holding files of the type, in order
  block gathered;
  std::vector<method_chain> chains;
  std::vector<std::optional<block>> rests;  // per block of `from`; none when it held only the type
};

gathering plan_gathering(const std::vector<block>& blocks, const std::string& type, const search_settings& settings,
                         block_lists& lists) {
  gathering plan{type, {}, {}, {}, {}};
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    const block& item = blocks[index];
    if (!item.size) continue;
    const bool holds = std::any_of(item.entry.members.begin(), item.entry.members.end(),
                                   [&](const std::string& member) { return file_type(member) == type; });
    if (holds) plan.from.push_back(index);
  }
  if (plan.from.size() < 2) return plan;
  const block& first = blocks[plan.from.front()];
  plan.gathered = block{first.entry, first.chain, std::nullopt, "the ." + type + " files"};
  plan.gathered.entry.members.clear();
  plan.gathered.entry.data_bytes = 0;
  for (const std::size_t index : plan.from) {
    const block& item = blocks[index];
    // data_bytes of whole blocks: an upper bound is enough for the memory estimate.
    plan.gathered.entry.data_bytes += item.entry.data_bytes;
    block rest = item;
    rest.entry.members.clear();
    rest.size.reset();
    for (const auto& member : item.entry.members) {
      (file_type(member) == type ? plan.gathered.entry.members : rest.entry.members).push_back(member);
    }
    if (rest.entry.members.empty()) {
      plan.rests.emplace_back();
    } else {
      rest.entry.list_number = lists.next++;
      plan.rests.push_back(std::move(rest));
    }
    const bool known = std::any_of(plan.chains.begin(), plan.chains.end(), [&](const method_chain& chain) {
      return chain.switches(settings) == item.chain.switches(settings);
    });
    if (!known && block_chain_allowed(settings, item.chain)) plan.chains.push_back(item.chain);
  }
  plan.gathered.entry.list_number = lists.next++;
  return plan;
}

// Whether the blocks holding the type frame their data differently: filters that take a
// distance (Delta), with different distances, in blocks that hold at least half of the bytes.
// One distance in front of frames of another width helps neither, and such data shares no
// matches: a level that skips other frames does not try to gather them (gathered, such recordings come out larger).
// Where most of the bytes lie in blocks without such a filter, a few files the per-file search
// put behind Delta may well join them (tables of one kind, a few of them behind Delta, come
// out smaller gathered).
bool different_frames(const std::vector<block>& blocks, const gathering& plan, const block_budget& budget) {
  std::optional<std::uint8_t> distance;
  bool differ = false;
  std::uint64_t framed = 0, all = 0;
  for (const std::size_t index : plan.from) {
    const std::uint64_t bytes = budget.bytes_of(blocks[index]);
    all += bytes;
    const filter_choice& filter = blocks[index].chain.filter;
    if (filter.none() || !filter.row()->takes_distance) continue;
    framed += bytes;
    if (distance && *distance != filter.distance) differ = true;
    distance = filter.distance;
  }
  return differ && framed >= all - framed;
}

// A level with block samples judges the chains of a gathering above the sample threshold on
// a sample of the gathered files, and tries the whole only with the sample's smallest (of
// equal sizes the earlier): each chain run on a large gathering's whole would cost far more
// than such a level spends on the stage.
// Unchanged when there is no sample or a run failed; false when the budget cannot pay for it.
bool choose_chain_on_sample(archive_context& context, gathering& plan, block_budget& budget,
                            std::optional<sample_folder>& folder) {
  const block_sample sample =
      write_block_sample(context, plan.gathered, folder, "type-" + std::to_string(plan.gathered.entry.list_number));
  if (!sample.used()) return true;
  if (!budget.spend(sample.bytes * plan.chains.size(), true)) return false;
  std::vector<trial> trials;
  for (const method_chain& chain : plan.chains) {
    trials.push_back(sample_trial(context, plan.gathered, chain, sample.path,
                                  "Gathering " + plan.gathered.label + ": " + chain_label(chain, context.settings),
                                  progress_prefix(trials.size(), plan.chains.size())));
  }
  const auto sizes = run_for_sizes(context, trials);
  std::optional<std::size_t> best;
  for (std::size_t at = 0; at < sizes.size(); ++at) {
    if (!sizes[at]) return true;  // its line is printed; the whole judges every chain
    if (!best || *sizes[at] < *sizes[*best]) best = at;
  }
  plan.chains = {plan.chains[*best]};
  return true;
}

}  // namespace

std::string file_type(const std::string& item) {
  const auto slash = item.find_last_of('/');
  std::string name = slash == std::string::npos ? item : item.substr(slash + 1);
  if (!name.empty() && name.front() == '.') name.erase(0, 1);  // ".profile" has no type
  std::vector<std::string> suffixes;
  for (auto dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
    const auto next = name.find('.', dot + 1);
    suffixes.push_back(name.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1));
  }
  for (auto at = suffixes.rbegin(); at != suffixes.rend(); ++at) {
    if (at->empty() || all_digits(*at)) continue;
    std::string type = *at;
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type;
  }
  return {};
}

std::size_t gather_blocks(archive_context& context, std::vector<block>& blocks, block_lists& lists,
                          block_budget& budget, std::uint64_t archive_cost) {
  const search_settings& settings = context.settings;
  std::vector<std::string> types;
  for (const block& item : blocks) {
    for (const auto& member : item.entry.members) {
      const std::string type = file_type(member);
      if (!type.empty() && std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    }
  }
  std::size_t gathered = 0;
  std::optional<sample_folder> folder;  // /fast's samples of large types
  for (const std::string& type : types) {
    gathering plan = plan_gathering(blocks, type, settings, lists);
    if (plan.from.size() < 2 || plan.chains.empty()) continue;
    if (settings.level.blocks.gather_skips_other_frames && different_frames(blocks, plan, budget)) continue;
    // A type with a small share of the bytes can save little, yet its trials compress every
    // block it lies in.
    const std::uint64_t type_bytes = budget.bytes_of(plan.gathered);
    if (type_bytes < budget.input_bytes() / smallest_gathered_share) continue;
    if (settings.level.blocks.samples && plan.chains.size() > 1 &&
        !choose_chain_on_sample(context, plan, budget, folder))
      continue;
    std::uint64_t bytes = type_bytes * plan.chains.size();
    for (const auto& rest : plan.rests) bytes += rest ? budget.bytes_of(*rest) : 0;
    if (!budget.spend(bytes, true)) continue;
    write_block_list(context.paths, plan.gathered, lists);
    std::vector<trial> trials;
    const std::size_t rest_count = static_cast<std::size_t>(
        std::count_if(plan.rests.begin(), plan.rests.end(), [](const auto& rest) { return rest.has_value(); }));
    const std::size_t total = plan.chains.size() + rest_count;
    for (const method_chain& chain : plan.chains) {
      trials.push_back(alone_trial(context, plan.gathered, chain,
                                   "Gathering " + plan.gathered.label + ": " + chain_label(chain, settings),
                                   progress_prefix(trials.size(), total)));
    }
    for (const auto& rest : plan.rests) {
      if (!rest) continue;
      write_block_list(context.paths, *rest, lists);
      trials.push_back(alone_trial(context, *rest, rest->chain,
                                   "Gathering " + plan.gathered.label + ": the rest of " + rest->label,
                                   progress_prefix(trials.size(), total)));
    }
    const auto sizes = run_for_sizes(context, trials);

    // The gathered block's smallest chain (of equal sizes the earlier), and the rests.
    std::optional<std::size_t> best;
    for (std::size_t at = 0; at < plan.chains.size(); ++at) {
      if (sizes[at] && (!best || *sizes[at] < *sizes[*best])) best = at;
    }
    // Each block counted less one archive's fixed cost: the bytes it would hold in one archive.
    std::uint64_t apart = 0;
    for (const std::size_t index : plan.from) apart += bytes_in_archive(*blocks[index].size, archive_cost);
    bool rests_measured = true;
    std::uint64_t rests = 0;
    std::size_t at = plan.chains.size();
    for (auto& rest : plan.rests) {
      if (!rest) continue;
      if (!sizes[at]) rests_measured = false;
      rest->size = sizes[at];
      rests += bytes_in_archive(sizes[at].value_or(0), archive_cost);
      ++at;
    }
    if (!best || !rests_measured) continue;  // a failed run's line is printed: it only loses
    const std::uint64_t gathered_bytes = bytes_in_archive(*sizes[*best], archive_cost);
    const bool taken = gathered_bytes + rests < apart;
    context.out.print(format_text("Gathering %s (%zu files from %zu blocks): %s - %" PRIu64
                                  " bytes in the archive, the rests %" PRIu64 ", apart %" PRIu64 ": %s\n",
                                  plan.gathered.label.c_str(), plan.gathered.entry.members.size(), plan.from.size(),
                                  chain_label(plan.chains[*best], settings).c_str(), gathered_bytes, rests, apart,
                                  taken ? "gathered" : "left in their blocks"));
    if (!taken) continue;
    plan.gathered.chain = plan.chains[*best];
    plan.gathered.size = sizes[*best];
    // The gathered block takes the first block's place; the rests keep theirs.
    std::vector<block> next;
    for (std::size_t index = 0; index < blocks.size(); ++index) {
      const auto found = std::find(plan.from.begin(), plan.from.end(), index);
      if (found == plan.from.end()) {
        next.push_back(std::move(blocks[index]));
        continue;
      }
      if (found == plan.from.begin()) next.push_back(plan.gathered);
      auto& rest = plan.rests[static_cast<std::size_t>(found - plan.from.begin())];
      if (rest) next.push_back(std::move(*rest));
    }
    blocks = std::move(next);
    ++gathered;
  }
  return gathered;
}

}  // namespace qm
