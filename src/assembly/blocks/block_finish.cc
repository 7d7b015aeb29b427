#include "assembly/blocks/block_finish.h"

#include <algorithm>
#include <cinttypes>
#include <set>

#include "assembly/blocks/block.h"
#include "assembly/blocks/block_budget.h"
#include "assembly/blocks/block_chain.h"
#include "assembly/blocks/block_gather.h"
#include "assembly/blocks/block_sample.h"
#include "assembly/blocks/block_trials.h"
#include "base/text_format.h"
#include "platform/file_utils.h"
#include "search/fast_search.h"
#include "search/sampling.h"
#include "sevenzip/method_values.h"
#include "output/progress.h"

namespace qm {
namespace {

bool lzma_family(std::uint8_t codec) { return codec == codec_lzma || codec == codec_lzma2; }

// The archiver's own Bzip2 passes at -mx=9, which a chain without them gets.
constexpr int default_bzip2_passes = 10;  // its most; "pass15" reads as this

// The finer step fills the gaps around the best of the coarse values.
std::vector<int> finer_fast_bytes(const std::vector<int>& coarse, int best) {
  std::vector<int> values;
  const auto at = std::find(coarse.begin(), coarse.end(), best);
  if (at == coarse.end()) return values;  // already between coarse values
  if (at != coarse.begin()) values.push_back((*(at - 1) + best) / 2);
  if (at + 1 != coarse.end()) values.push_back((best + *(at + 1)) / 2);
  return values;
}

// Values near `current` within [low, high], nearest first, the lower of a pair first.
std::vector<int> near_values(int current, int low, int high, const std::vector<int>& distances) {
  std::vector<int> values;
  for (const int distance : distances) {
    for (const int value : {current - distance, current + distance}) {
      if (value >= low && value <= high) values.push_back(value);
    }
  }
  return values;
}

std::vector<int> all_values_but(int current, int low, int high) {
  std::vector<int> values;
  for (int value = low; value <= high; ++value) {
    if (value != current) values.push_back(value);
  }
  return values;
}

lzma_parameters parameters_of(const codec_method& codec) { return codec.lzma.value_or(lzma_parameters{}); }

std::vector<method_chain> with_lzma_parameter(const method_chain& chain, std::uint8_t lzma_parameters::*field,
                                              const std::vector<int>& values) {
  std::vector<method_chain> chains;
  for (const int value : values) {
    method_chain next = chain;
    lzma_parameters parameters = parameters_of(chain.codec);
    parameters.*field = static_cast<std::uint8_t>(value);
    next.codec.lzma = parameters;
    chains.push_back(next);
  }
  return chains;
}

std::vector<method_chain> lzma_candidates(const method_chain& chain, finishing_step step, const finishing_plan& plan) {
  const codec_method& codec = chain.codec;
  const lzma_parameters parameters = parameters_of(codec);
  const int fast_bytes = codec.fast_bytes.value_or(lzma_default_fast_bytes);
  std::vector<method_chain> chains;
  switch (step) {
    case finishing_step::codec: {
      method_chain next = chain;
      next.codec.codec = codec.codec == codec_lzma ? codec_lzma2 : codec_lzma;
      chains.push_back(next);
      return chains;
    }
    case finishing_step::match_finder: {
      const std::string current = codec.match_finder.value_or(lzma_default_match_finder);
      for (const char* finder : plan.match_finders) {
        if (current == finder) continue;
        method_chain next = chain;
        next.codec.match_finder = finder;
        chains.push_back(next);
      }
      return chains;
    }
    case finishing_step::fast_bytes:
    case finishing_step::fast_bytes_finer: {
      const std::vector<int> values = step == finishing_step::fast_bytes
                                          ? plan.coarse_fast_bytes
                                          : finer_fast_bytes(plan.coarse_fast_bytes, fast_bytes);
      for (const int value : values) {
        if (value == fast_bytes) continue;
        method_chain next = chain;
        next.codec.fast_bytes = value;
        chains.push_back(next);
      }
      return chains;
    }
    case finishing_step::literal_context: {
      const int high = lzma_grid_max_lc(codec.codec);
      return with_lzma_parameter(chain, &lzma_parameters::lc,
                                 plan.lc_distances.empty() ? all_values_but(parameters.lc, 0, high)
                                                           : near_values(parameters.lc, 0, high, plan.lc_distances));
    }
    case finishing_step::literal_position:
      return with_lzma_parameter(chain, &lzma_parameters::lp, all_values_but(parameters.lp, 0, lzma_max_lp));
    case finishing_step::position_bits:
      return with_lzma_parameter(chain, &lzma_parameters::pb, all_values_but(parameters.pb, 0, lzma_max_pb));
    default:
      return chains;
  }
}

std::vector<method_chain> ppmd_candidates(const method_chain& chain, finishing_step step, const search_settings& settings,
                                          const finishing_plan& plan) {
  std::vector<method_chain> chains;
  if (step == finishing_step::ppmd_order) {
    for (const int order : near_values(chain.codec.ppmd_order, ppmd_orders.first, ppmd_orders.last,
                                       plan.ppmd_order_distances)) {
      method_chain next = chain;
      next.codec.ppmd_order = order;
      chains.push_back(next);
    }
  } else if (step == finishing_step::ppmd_memory) {
    // Never more than "/p#": decoding needs as much.
    const std::string current = chain.codec.ppmd_memory.value_or(settings.trial_ppmd_memory());
    const std::optional<std::uint64_t> most = method_size(settings.trial_ppmd_memory());
    for (const char* memory : plan.ppmd_memories) {
      if (current == memory || !most || method_size(memory) > most) continue;
      method_chain next = chain;
      next.codec.ppmd_memory = memory;
      chains.push_back(next);
    }
  }
  return chains;
}

std::vector<method_chain> bzip2_candidates(const method_chain& chain, finishing_step step, const finishing_plan& plan) {
  std::vector<method_chain> chains;
  if (step != finishing_step::bzip2_passes) return chains;
  const int current = chain.codec.bzip2_passes.value_or(default_bzip2_passes);
  for (const int passes : plan.bzip2_passes) {
    if (passes == current) continue;
    method_chain next = chain;
    next.codec.bzip2_passes = passes;
    chains.push_back(next);
  }
  return chains;
}

// Behind BCJ2 each of the two secondary streams' coders takes its fast bytes from the coarse
// values; its lc, lp, pb and match finder stay (on programs tried by hand they never paid).
std::vector<method_chain> bcj2_stream_candidates(const method_chain& chain, std::size_t stream,
                                                const finishing_plan& plan) {
  std::vector<method_chain> chains;
  if (chain.filter.id != filter_bcj2) return chains;
  for (const int value : plan.coarse_fast_bytes) {
    if (chain.bcj2_stream_fast_bytes[stream] == value) continue;
    method_chain next = chain;
    next.bcj2_stream_fast_bytes[stream] = value;
    chains.push_back(next);
  }
  return chains;
}

// Whether the block holds files of more than one type: only then can 7-Zip's order by type
// differ from its order by name in more than a few files.
bool of_several_types(const block& item) {
  const auto& members = item.entry.members;
  return std::any_of(members.begin(), members.end(),
                     [&](const std::string& member) { return file_type(member) != file_type(members.front()); });
}

// One trial of 7-Zip's other order for a block of several files; where `needs_types`, only for
// a block of several types.
std::vector<method_chain> order_by_type_candidates(const block& item, bool needs_types) {
  if (item.entry.members.size() < 2 || (needs_types && !of_several_types(item))) return {};
  method_chain next = item.chain;
  next.order_by_type = !next.order_by_type;
  return {next};
}

std::string step_line(std::size_t number, const method_chain& chain, const search_settings& settings) {
  return format_text("Block %zu: %s", number, chain_label(chain, settings).c_str());
}

}  // namespace

std::vector<method_chain> step_candidates(const block& item, finishing_step step, const search_settings& settings) {
  const finishing_plan& plan = settings.level.blocks.finishing;
  std::vector<method_chain> chains;
  const std::uint8_t codec = item.chain.codec.codec;
  if (step == finishing_step::order_by_type) {
    chains = order_by_type_candidates(item, plan.order_by_type_needs_types);
  } else if (step == finishing_step::bcj2_call_stream || step == finishing_step::bcj2_jump_stream) {
    chains = bcj2_stream_candidates(item.chain, step == finishing_step::bcj2_call_stream ? 0 : 1, plan);
  } else if (lzma_family(codec)) {
    chains = lzma_candidates(item.chain, step, plan);
  } else if (codec == codec_ppmd) {
    chains = ppmd_candidates(item.chain, step, settings, plan);
  } else if (codec == codec_bzip2) {
    chains = bzip2_candidates(item.chain, step, plan);
  }
  std::erase_if(chains, [&](const method_chain& chain) { return !block_chain_allowed(settings, chain); });
  for (method_chain& chain : chains) chain = with_bounded_cycles(std::move(chain));
  return chains;
}

std::vector<method_chain> large_block_candidates(const block& item, const search_settings& settings) {
  const method_chain& chain = item.chain;
  if (!lzma_family(chain.codec.codec)) return {};
  method_chain most = chain;
  most.codec.fast_bytes = fast_bytes_values.last;
  method_chain other_codec = most;
  other_codec.codec.codec = chain.codec.codec == codec_lzma ? codec_lzma2 : codec_lzma;
  method_chain own_parameters = most;
  own_parameters.codec.lzma = lzma_parameters{};
  std::vector<method_chain> tried = {most, other_codec, own_parameters};
  for (const method_chain& ordered : order_by_type_candidates(item, true)) {
    tried.push_back(ordered);
    tried.back().codec.fast_bytes = fast_bytes_values.last;
  }
  std::vector<method_chain> chains;
  std::set<std::vector<std::string>> seen = {with_bounded_cycles(chain).switches(settings)};
  for (method_chain& next : tried) {
    next = with_bounded_cycles(std::move(next));
    if (!block_chain_allowed(settings, next) || !seen.insert(next.switches(settings)).second) continue;
    chains.push_back(std::move(next));
  }
  return chains;
}

namespace {

using planned_chains = std::vector<std::pair<std::size_t, method_chain>>;  // block index, chain

// Runs the planned chains as one series, each on its block's sample where it has one, else
// on the whole block; each block's trials are judged in their order against its size as it
// stands, and a block takes a chain only when it is strictly smaller.
void judge_planned(archive_context& context, std::vector<block>& blocks, const planned_chains& tried,
                   const std::vector<block_sample>& samples) {
  const search_settings& settings = context.settings;
  if (tried.empty()) return;
  std::vector<trial> trials;
  for (std::size_t at = 0; at < tried.size(); ++at) {
    const auto& [index, chain] = tried[at];
    const block_sample& sample = samples[index];
    trials.push_back(sample.used() ? sample_trial(context, blocks[index], chain, sample.path,
                                                  step_line(index + 1, chain, settings), progress_prefix(at, tried.size()))
                                   : alone_trial(context, blocks[index], chain, step_line(index + 1, chain, settings),
                                                 progress_prefix(at, tried.size())));
  }
  context.engine.run_series(trials, [&](std::size_t at, const trial& run, const trial_outcome& outcome) {
    block& item = blocks[tried[at].first];
    if (!outcome.succeeded) {
      context.out.print(failed_trial_line(run.label, outcome));
      return verdict::go_on;
    }
    if (outcome.size < *item.size) {
      item.size = outcome.size;
      item.chain = tried[at].second;
      context.out.print(format_text("%s - best: %" PRIu64 "\n", run.label.c_str(), outcome.size));
    }
    return verdict::go_on;
  });
  context.out.clear_status_line();
}

// One step for the blocks marked open: one series for all their trials, since the blocks are
// independent and their runs can go side by side.
void run_step(archive_context& context, std::vector<block>& blocks, const std::vector<bool>& open,
              finishing_step step, block_budget& budget, const std::vector<block_sample>& samples) {
  planned_chains tried;
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    const block& item = blocks[index];
    if (!open[index] || !item.size) continue;
    // A sample of pieces has no order of files to judge.
    if (step == finishing_step::order_by_type && samples[index].used()) continue;
    const std::uint64_t bytes = samples[index].used() ? samples[index].bytes : budget.bytes_of(item);
    for (const method_chain& chain : step_candidates(item, step, context.settings)) {
      if (budget.spend(bytes, false)) tried.emplace_back(index, chain);
    }
  }
  judge_planned(context, blocks, tried, samples);
}

std::string round_line(int round, const std::vector<bool>& open) {
  std::string numbers;
  for (std::size_t index = 0; index < open.size(); ++index) {
    if (!open[index]) continue;
    numbers += (numbers.empty() ? "" : ", ") + std::to_string(index + 1);
  }
  return format_text("Finishing round %d: block%s %s again\n", round,
                     std::count(open.begin(), open.end(), true) == 1 ? "" : "s", numbers.c_str());
}

// One round of the finishing for the blocks marked open: every step of the level. Returns the
// blocks that took a chain.
std::vector<bool> finishing_round(archive_context& context, std::vector<block>& blocks, int round,
                                  const std::vector<bool>& open, block_budget& budget,
                                  const std::vector<block_sample>& samples) {
  if (round > 1) context.out.print(round_line(round, open));
  std::vector<std::optional<std::uint64_t>> before;
  for (const block& item : blocks) before.push_back(item.size);
  for (const finishing_step step : context.settings.level.blocks.finishing.steps) {
    run_step(context, blocks, open, step, budget, samples);
  }
  // A block takes a chain only when it is smaller: its size changed exactly when its chain did.
  std::vector<bool> changed(blocks.size(), false);
  for (std::size_t index = 0; index < blocks.size(); ++index) changed[index] = blocks[index].size != before[index];
  return changed;
}

}  // namespace

std::vector<bool> walk_rounds(std::vector<bool> open, int most_rounds, const block_round& round) {
  std::vector<bool> changed(open.size(), false);
  for (int number = 1; number <= most_rounds && std::find(open.begin(), open.end(), true) != open.end(); ++number) {
    const std::vector<bool> better = round(number, open);
    for (std::size_t index = 0; index < open.size(); ++index) {
      open[index] = open[index] && better[index];
      if (open[index]) changed[index] = true;
    }
  }
  return changed;
}

namespace {

// The samples of the open blocks above the level's sample threshold, written into `folder`
// (made on first need); a block whose sample cannot be written is judged whole.
std::vector<block_sample> write_block_samples(const archive_context& context, const std::vector<block>& blocks,
                                              const std::vector<bool>& open, std::optional<sample_folder>& folder) {
  std::vector<block_sample> samples(blocks.size());
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    const block& item = blocks[index];
    if (!open[index]) continue;
    // LZMA's chains only: a PPMd order judged on pieces misleads, since a text's best order
    // depends on how much of it the model has seen.
    if (!item.size || !lzma_family(item.chain.codec.codec)) continue;
    samples[index] = write_block_sample(context, item, folder, "block-" + std::to_string(item.entry.list_number));
  }
  return samples;
}

// The finishing on samples: a sampled block's chain is chosen on its sample, then run on the
// whole block once and taken only when strictly smaller there. A block above whole_runs_above
// runs the few chains of large_block_candidates whole.
void finish_on_samples(archive_context& context, std::vector<block>& blocks, block_budget& budget) {
  const search_settings& settings = context.settings;
  const finishing_plan& plan = settings.level.blocks.finishing;
  std::vector<bool> open(blocks.size(), true);
  planned_chains large_runs;
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    const std::uint64_t bytes = budget.bytes_of(blocks[index]);
    if (!blocks[index].size || bytes <= plan.whole_runs_above) continue;
    open[index] = false;
    const std::vector<method_chain> chains = large_block_candidates(blocks[index], settings);
    context.out.print(format_text("Block %zu: %" PRIu64 " bytes, more than /fast finishes on a sample: %s\n", index + 1,
                                  bytes, chains.empty() ? "its chain stays" : "a few whole runs"));
    for (const method_chain& chain : chains) {
      if (budget.spend(bytes, false)) large_runs.emplace_back(index, chain);
    }
  }
  // The largest blocks first: their runs take the longest and usually save the most.
  judge_planned(context, blocks, large_runs, std::vector<block_sample>(blocks.size()));
  std::optional<sample_folder> folder;
  std::vector<block_sample> samples = write_block_samples(context, blocks, open, folder);
  std::vector<block> judged = blocks;  // a sampled block with its sample's size
  std::vector<std::size_t> sampled;
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    if (samples[index].used()) sampled.push_back(index);
  }
  std::vector<trial> trials;
  for (const std::size_t index : sampled) {
    budget.count(samples[index].bytes);
    trials.push_back(sample_trial(context, blocks[index], blocks[index].chain, samples[index].path,
                                  step_line(index + 1, blocks[index].chain, settings),
                                  progress_prefix(trials.size(), sampled.size())));
  }
  if (!trials.empty()) {
    const auto sizes = run_for_sizes(context, trials);
    for (std::size_t at = 0; at < sampled.size(); ++at) {
      const std::size_t index = sampled[at];
      if (sizes[at]) {
        judged[index].size = sizes[at];
      } else {
        samples[index] = {};  // a failed run's line is printed; the block is judged whole
      }
    }
  }
  walk_rounds(open, plan.rounds, [&](int round, const std::vector<bool>& still_open) {
    return finishing_round(context, judged, round, still_open, budget, samples);
  });

  // The chains the samples chose, on the whole blocks.
  std::vector<std::size_t> confirmed;
  trials.clear();
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    if (!samples[index].used()) {
      blocks[index] = judged[index];
      continue;
    }
    // A sample's size says nothing of the whole's: only a changed chain is run there.
    if (judged[index].chain.switches(settings) == blocks[index].chain.switches(settings)) continue;
    if (!budget.spend(budget.bytes_of(blocks[index]), false)) continue;
    confirmed.push_back(index);
    trials.push_back(alone_trial(context, blocks[index], judged[index].chain,
                                 step_line(index + 1, judged[index].chain, settings),
                                 progress_prefix(trials.size(), sampled.size())));
  }
  if (trials.empty()) return;
  const auto sizes = run_for_sizes(context, trials);
  for (std::size_t at = 0; at < confirmed.size(); ++at) {
    block& item = blocks[confirmed[at]];
    if (!sizes[at]) continue;
    if (*sizes[at] < *item.size) {
      item.chain = judged[confirmed[at]].chain;
      item.size = sizes[at];
      context.out.print(format_text("%s - best: %" PRIu64 "\n", trials[at].label.c_str(), *sizes[at]));
    } else {
      context.out.print(format_text("%s - %" PRIu64 ", not smaller than %" PRIu64 ": its chain stays\n",
                                    trials[at].label.c_str(), *sizes[at], *item.size));
    }
  }
}

}  // namespace

void finish_blocks(archive_context& context, std::vector<block>& blocks, block_budget& budget) {
  if (context.settings.level.blocks.samples) {
    finish_on_samples(context, blocks, budget);
    return;
  }
  const std::vector<block_sample> whole(blocks.size());
  walk_rounds(std::vector<bool>(blocks.size(), true), context.settings.level.blocks.finishing.rounds,
              [&](int round, const std::vector<bool>& open) {
                return finishing_round(context, blocks, round, open, budget, whole);
              });
}

}  // namespace qm
