#include "assembly/blocks/block_merge.h"

#include <algorithm>
#include <cinttypes>
#include <map>
#include <set>

#include "assembly/blocks/block.h"
#include "assembly/blocks/block_archive.h"
#include "assembly/blocks/block_budget.h"
#include "assembly/blocks/block_chain.h"
#include "assembly/blocks/block_lists.h"
#include "assembly/blocks/block_trials.h"
#include "base/text_format.h"
#include "output/progress.h"

namespace qm {
namespace {

std::string base_name(const std::string& item) {
  const auto at = item.find_last_of('/');
  return at == std::string::npos ? item : item.substr(at + 1);
}

// A name found in more blocks than this pairs none of them: a name that common ("__init__.py",
// "index.html") says little of what the files hold, and its pairs grow as the square of its blocks.
constexpr std::size_t most_blocks_per_name = 8;

std::set<std::string> names_of(const block& item) {
  std::set<std::string> names;
  for (const auto& member : item.entry.members) names.insert(base_name(member));
  return names;
}

// The pairs of measured blocks that hold a file of the same name, a name found in two blocks or
// more but not in many, in order: each block's names are taken once, and only the blocks that
// hold a name are paired by it.
std::set<std::pair<std::size_t, std::size_t>> pairs_by_name(const std::vector<block>& blocks) {
  std::map<std::string, std::vector<std::size_t>> holders;  // by name: the blocks that hold it, in order
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    if (!blocks[index].size) continue;
    for (const auto& name : names_of(blocks[index])) holders[name].push_back(index);
  }
  std::set<std::pair<std::size_t, std::size_t>> pairs;
  for (const auto& [name, held] : holders) {
    if (held.size() < 2 || held.size() > most_blocks_per_name) continue;
    for (std::size_t first = 0; first < held.size(); ++first) {
      for (std::size_t second = first + 1; second < held.size(); ++second) pairs.emplace(held[first], held[second]);
    }
  }
  return pairs;
}

// The cheap judgement's chain: the filters with a quick LZMA2 (few fast bytes, hash chains
// with 7-Zip's own cycles for them).
method_chain quick_chain(const std::vector<filter_choice>& filters) {
  method_chain chain;
  chain.codec = codec_method::lzma_with(codec_lzma2, lzma_parameters{}, 32);
  chain.codec.match_finder = "hc4";
  return with_bounded_cycles(with_filters(chain, filters));
}

// What names a block across rounds: its list number (see block).
using block_id = std::uint32_t;
using id_pair = std::pair<block_id, block_id>;
block_id id_of(const block& item) { return item.entry.list_number; }
id_pair ids_of(const block& a, const block& b) { return {id_of(a), id_of(b)}; }

struct pair_candidate {
  std::size_t first = 0;
  std::size_t second = 0;
  block joined;  // its members and list; the chains to try follow
};

block joined_block(const block& a, const block& b, std::uint32_t list_number) {
  const block& larger = *a.size >= *b.size ? a : b;
  block joined{larger.entry, larger.chain, std::nullopt, a.label + " + " + b.label};
  joined.entry.list_number = list_number;
  joined.entry.members = a.entry.members;
  joined.entry.members.insert(joined.entry.members.end(), b.entry.members.begin(), b.entry.members.end());
  joined.entry.data_bytes = a.entry.data_bytes + b.entry.data_bytes;
  return joined;
}

// The pairs worth a look, each block in one pair at most per round: neighbours of one kind,
// then blocks that hold a file of the same name.
std::vector<std::pair<std::size_t, std::size_t>> pairs_to_try(const std::vector<block>& blocks,
                                                              const std::set<id_pair>& judged) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::set<std::pair<std::size_t, std::size_t>> added;
  const auto add = [&](std::size_t a, std::size_t b) {
    if (judged.count(ids_of(blocks[a], blocks[b])) > 0) return;
    if (added.emplace(a, b).second) pairs.emplace_back(a, b);
  };
  for (const block_kind kind : {block_kind::program, block_kind::recording, block_kind::text}) {
    std::optional<std::size_t> previous;
    for (std::size_t index = 0; index < blocks.size(); ++index) {
      if (!blocks[index].size || kind_of(blocks[index]) != kind) continue;
      if (previous) add(*previous, index);
      previous = index;
    }
  }
  for (const auto& [a, b] : pairs_by_name(blocks)) add(a, b);
  return pairs;
}

// Runs one series of chains on blocks and returns each one's size (none: failed).
std::vector<std::optional<std::uint64_t>> run_alone(archive_context& context,
                                                    const std::vector<std::pair<const block*, method_chain>>& runs,
                                                    const std::vector<std::string>& labels) {
  std::vector<trial> trials;
  for (std::size_t at = 0; at < runs.size(); ++at) {
    trials.push_back(
        alone_trial(context, *runs[at].first, runs[at].second, labels[at], progress_prefix(at, runs.size())));
  }
  return run_for_sizes(context, trials);
}

}  // namespace

block_kind kind_of(const block& item) {
  const filter_row* row = item.chain.filter.row();
  if (row && row->takes_distance) return block_kind::recording;
  if (row) return block_kind::program;
  if (item.chain.codec.codec == codec_ppmd) return block_kind::text;
  return block_kind::other;
}

namespace {

// What the quick looks learned, and which pairs are settled, across the rounds of merging.
struct merge_memory {
  std::map<block_id, std::uint64_t> quick_sizes;  // by block: the cheap run of a block alone
  std::map<id_pair, std::uint64_t> quick_joined;  // by the parts: the cheap run joined
  // The pairs settled: kept apart by the quick look (or a failed run, or the budget), or tried
  // with real runs. A promising pair that a block's other pair kept from its real runs stays
  // open, and is tried in a later round unless one of its blocks is merged by then.
  std::set<id_pair> judged;
};

// One round's pairs that the budget paid a look for, and of them those whose quick look is new.
struct quick_looks {
  std::vector<pair_candidate> candidates;
  std::set<std::size_t> looked_at;
};

// The cheap judgement: the parts not yet looked at, and each pair joined not yet looked at,
// as far as the budget goes (a pair it cannot pay for is left out for good). No candidates,
// and no run, when the budget pays for none.
quick_looks look_quickly(archive_context& context, const std::vector<block>& blocks,
                         const std::vector<std::pair<std::size_t, std::size_t>>& pairs, block_lists& lists,
                         block_budget& budget, merge_memory& memory) {
  quick_looks looks;
  std::vector<pair_candidate>& candidates = looks.candidates;
  std::vector<std::pair<const block*, method_chain>> quick_runs;
  std::vector<std::string> labels;
  std::vector<block_id> parts;
  for (const auto& [a, b] : pairs) {
    const id_pair pair = ids_of(blocks[a], blocks[b]);
    std::vector<std::size_t> unseen;
    std::uint64_t bytes =
        memory.quick_joined.count(pair) > 0 ? 0 : budget.bytes_of(blocks[a]) + budget.bytes_of(blocks[b]);
    for (const std::size_t index : {a, b}) {
      const block& part = blocks[index];
      if (memory.quick_sizes.count(id_of(part)) > 0 ||
          std::find(parts.begin(), parts.end(), id_of(part)) != parts.end()) {
        continue;
      }
      unseen.push_back(index);
      bytes += budget.bytes_of(part);
    }
    if (bytes > 0 && !budget.spend(bytes, true)) {
      memory.judged.insert(pair);
      continue;
    }
    for (const std::size_t index : unseen) {
      const block& part = blocks[index];
      parts.push_back(id_of(part));
      quick_runs.emplace_back(&part, quick_chain(filters_of(part.chain)));
      labels.push_back("Quick look: " + part.label);
    }
    candidates.push_back({a, b, joined_block(blocks[a], blocks[b], lists.next++)});
  }
  if (candidates.empty()) return looks;
  for (const auto& candidate : candidates) write_block_list(context.paths, candidate.joined, lists);
  std::vector<std::size_t> joined_runs;  // the candidates looked at in this round
  for (std::size_t at = 0; at < candidates.size(); ++at) {
    const pair_candidate& candidate = candidates[at];
    if (memory.quick_joined.count(ids_of(blocks[candidate.first], blocks[candidate.second])) > 0) continue;
    std::vector<filter_choice> filters = filters_of(blocks[candidate.first].chain);
    const auto more = filters_of(blocks[candidate.second].chain);
    filters.insert(filters.end(), more.begin(), more.end());
    joined_runs.push_back(at);
    quick_runs.emplace_back(&candidate.joined, quick_chain(filters));
    labels.push_back("Quick look: " + candidate.joined.label);
  }
  const auto quick =
      quick_runs.empty() ? std::vector<std::optional<std::uint64_t>>{} : run_alone(context, quick_runs, labels);
  for (std::size_t at = 0; at < parts.size(); ++at) {
    if (quick[at]) memory.quick_sizes[parts[at]] = *quick[at];
  }
  for (std::size_t at = 0; at < joined_runs.size(); ++at) {
    const pair_candidate& candidate = candidates[joined_runs[at]];
    looks.looked_at.insert(joined_runs[at]);
    if (quick[parts.size() + at]) {
      memory.quick_joined[ids_of(blocks[candidate.first], blocks[candidate.second])] = *quick[parts.size() + at];
    }
  }
  return looks;
}

// The pairs the cheap look favours, the most promising first (the most bytes saved per
// byte joined), so that a block in several promising pairs, and the budget, go to the best:
// each candidate with its saving per byte. The quick look's verdict is printed for the pairs
// looked at anew; the pairs it keeps apart are settled.
std::vector<std::pair<std::size_t, double>> favoured_pairs(archive_context& context, const std::vector<block>& blocks,
                                                           const quick_looks& looks, const block_budget& budget,
                                                           std::uint64_t archive_cost, merge_memory& memory) {
  std::vector<std::pair<std::size_t, double>> favoured;  // candidate, its saving per byte
  for (std::size_t at = 0; at < looks.candidates.size(); ++at) {
    const pair_candidate& candidate = looks.candidates[at];
    const block& a = blocks[candidate.first];
    const block& b = blocks[candidate.second];
    const id_pair pair = ids_of(a, b);
    const auto joined = memory.quick_joined.find(pair);
    if (joined == memory.quick_joined.end() || memory.quick_sizes.count(id_of(a)) == 0 ||
        memory.quick_sizes.count(id_of(b)) == 0) {
      memory.judged.insert(pair);  // a failed run's line is printed: it only loses
      continue;
    }
    // Each side less one archive's fixed cost per block: the bytes it would hold in one archive.
    const std::uint64_t alone_a = memory.quick_sizes.at(id_of(a));
    const std::uint64_t alone_b = memory.quick_sizes.at(id_of(b));
    const std::uint64_t apart = alone_a + alone_b;
    const bool promising = joined->second + archive_cost < apart;
    if (looks.looked_at.count(at) > 0) {
      context.out.print(format_text("Quick look: %s - joined %" PRIu64 ", apart %" PRIu64 "%s\n",
                                    candidate.joined.label.c_str(), bytes_in_archive(joined->second, archive_cost),
                                    bytes_in_archive(alone_a, archive_cost) + bytes_in_archive(alone_b, archive_cost),
                                    promising ? "" : ": kept apart"));
    }
    if (!promising) {
      memory.judged.insert(pair);
      continue;
    }
    const auto bytes = static_cast<double>(std::max<std::uint64_t>(budget.bytes_of(candidate.joined), 1));
    favoured.emplace_back(at, static_cast<double>(apart - joined->second - archive_cost) / bytes);
  }
  std::stable_sort(favoured.begin(), favoured.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
  return favoured;
}

// The chains a favoured pair's joined block is tried with: one part's filters, the other's,
// and both chained, each with the larger part's codec, and the smaller's too where it is
// another codec (an icon that went to a PPMd block alone may pull the merged block either way).
std::vector<method_chain> merge_chains(const block& a, const block& b, const pair_candidate& candidate) {
  const auto fa = filters_of(a.chain);
  const auto fb = filters_of(b.chain);
  std::vector<std::vector<filter_choice>> filter_sets = {fa};
  if (fb != fa) {
    filter_sets.push_back(fb);
    std::vector<filter_choice> both = fa;
    both.insert(both.end(), fb.begin(), fb.end());
    filter_sets.push_back(both);
  }
  std::vector<method_chain> codecs = {candidate.joined.chain};
  const block& smaller = *a.size >= *b.size ? b : a;
  if (smaller.chain.codec.codec != candidate.joined.chain.codec.codec) codecs.push_back(smaller.chain);
  std::vector<method_chain> chains;
  for (const auto& codec : codecs) {
    for (const auto& filters : filter_sets) chains.push_back(with_filters(codec, filters));
  }
  return chains;
}

// The real trials of one round and their sizes (none: failed).
struct merge_trials {
  std::vector<std::pair<const block*, method_chain>> runs;
  std::vector<std::size_t> candidate_of;  // the candidate of each run
  std::vector<std::optional<std::uint64_t>> sizes;
};

// The favoured pairs' real trials, each block in one pair at most; a pair left out stays open.
merge_trials run_merge_trials(archive_context& context, const std::vector<block>& blocks,
                              const std::vector<pair_candidate>& candidates,
                              const std::vector<std::pair<std::size_t, double>>& favoured, block_budget& budget,
                              merge_memory& memory) {
  const search_settings& settings = context.settings;
  merge_trials trials;
  std::vector<std::string> labels;
  std::set<std::size_t> taken_blocks;
  for (const auto& [at, saving] : favoured) {
    const pair_candidate& candidate = candidates[at];
    const block& a = blocks[candidate.first];
    const block& b = blocks[candidate.second];
    if (taken_blocks.count(candidate.first) > 0 || taken_blocks.count(candidate.second) > 0) continue;
    memory.judged.insert(ids_of(a, b));
    taken_blocks.insert({candidate.first, candidate.second});
    for (const auto& chain : merge_chains(a, b, candidate)) {
      if (!block_chain_allowed(settings, chain)) continue;
      if (std::any_of(trials.runs.begin(), trials.runs.end(), [&](const auto& run) {
            return run.first == &candidate.joined && run.second.switches(settings) == chain.switches(settings);
          })) {
        continue;
      }
      if (!budget.spend(budget.bytes_of(candidate.joined), true)) continue;
      trials.runs.emplace_back(&candidate.joined, chain);
      labels.push_back("Blocks " + candidate.joined.label + ": " + chain_label(chain, settings));
      trials.candidate_of.push_back(at);
    }
  }
  if (!trials.runs.empty()) trials.sizes = run_alone(context, trials.runs, labels);
  return trials;
}

// What one round's merges took: how many, and the bytes they saved.
struct merges_taken {
  std::size_t merges = 0;
  std::uint64_t gain = 0;
};

// Per candidate, the smallest of its chains (of equal sizes the earlier: fewer filters), taken
// when the joined block is strictly smaller than its parts: the merged block takes the first
// part's place and the second leaves `blocks`.
merges_taken take_merges(archive_context& context, std::vector<block>& blocks,
                         const std::vector<pair_candidate>& candidates, const merge_trials& trials,
                         std::uint64_t archive_cost) {
  const search_settings& settings = context.settings;
  std::map<std::size_t, std::pair<std::uint64_t, method_chain>> best;
  for (std::size_t at = 0; at < trials.runs.size(); ++at) {
    if (!trials.sizes[at]) continue;
    const auto found = best.find(trials.candidate_of[at]);
    if (found == best.end() || *trials.sizes[at] < found->second.first) {
      best[trials.candidate_of[at]] = {*trials.sizes[at], trials.runs[at].second};
    }
  }
  merges_taken taken;
  std::set<std::size_t> gone;
  for (const auto& [at, outcome] : best) {
    const pair_candidate& candidate = candidates[at];
    const block& a = blocks[candidate.first];
    const block& b = blocks[candidate.second];
    const std::uint64_t apart = *a.size + *b.size;
    const bool smaller = outcome.first + archive_cost < apart;
    context.out.print(format_text("Blocks %s: %s - %" PRIu64 " bytes in the archive, apart %" PRIu64 ": %s\n",
                                  candidate.joined.label.c_str(), chain_label(outcome.second, settings).c_str(),
                                  bytes_in_archive(outcome.first, archive_cost),
                                  bytes_in_archive(*a.size, archive_cost) + bytes_in_archive(*b.size, archive_cost),
                                  smaller ? "merged" : "kept apart"));
    if (!smaller) continue;
    taken.gain += apart - outcome.first - archive_cost;
    block joined = candidate.joined;
    joined.chain = outcome.second;
    joined.size = outcome.first;
    blocks[candidate.first] = joined;  // the merged block takes the first one's place
    gone.insert(candidate.second);
    ++taken.merges;
  }
  if (gone.empty()) return taken;
  std::vector<block> kept;
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    if (gone.count(index) == 0) kept.push_back(std::move(blocks[index]));
  }
  blocks = std::move(kept);
  return taken;
}

}  // namespace

std::size_t merge_blocks(archive_context& context, std::vector<block>& blocks, block_lists& lists,
                         block_budget& budget, std::uint64_t archive_cost) {
  merge_memory memory;
  std::size_t merges = 0;
  for (;;) {
    const auto pairs = pairs_to_try(blocks, memory.judged);
    if (pairs.empty()) break;
    const std::uint64_t spent_before = budget.spent();
    const quick_looks looks = look_quickly(context, blocks, pairs, lists, budget, memory);
    if (looks.candidates.empty()) break;
    const auto favoured = favoured_pairs(context, blocks, looks, budget, archive_cost, memory);
    const merge_trials trials = run_merge_trials(context, blocks, looks.candidates, favoured, budget, memory);
    const merges_taken taken = take_merges(context, blocks, looks.candidates, trials, archive_cost);
    merges += taken.merges;
    if (taken.merges == 0) continue;  // pairs left open by this round's trials remain for the next
    // Another round only while this one saved what its runs cost.
    const std::uint64_t round_bytes = budget.spent() - spent_before;
    if (!budget.round_paid(taken.gain, round_bytes)) {
      context.out.print(format_text("Merging ends: the round saved %s for %s compressed\n",
                                    counted(taken.gain, "byte").c_str(), counted(round_bytes, "byte").c_str()));
      break;
    }
  }
  return merges;
}

}  // namespace qm
