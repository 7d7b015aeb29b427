#include <algorithm>
#include <cinttypes>

#include "assembly/blocks/block_stage.h"
#include "assembly/group/group_context.h"
#include "base/errors.h"
#include "base/text_format.h"
#include "platform/file_utils.h"
#include "search/fast_search.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

std::string block_line(std::size_t number, const block& item, const search_settings& settings) {
  return format_text("Block %zu (%s, %zu file%s): %s", number, item.label.c_str(), item.entry.members.size(),
                     item.entry.members.size() == 1 ? "" : "s", chain_label(item.chain, settings).c_str());
}

// The run that adds blocks[index] to `target` (a new archive for the first): it reads the
// blocks added so far and writes them with this one added, one solid block per run.
trial block_add_trial(archive_context& context, const std::vector<block>& blocks, std::size_t index,
                      const fs::path& target) {
  return group_trial(group_source{context.settings, context.paths, blocks[index].entry}, blocks[index].chain,
                     index == 0 ? fs::path{} : target, context.paths.test_archive(),
                     format_text("Adding block %zu/%zu", index + 1, blocks.size()), "");
}

}  // namespace

// Where a group's block begins: the chain of the group's record.
method_chain record_chain(const param_record& record) {
  method_chain chain;
  chain.filter = record.filter();
  switch (record.codec_id) {
    case codec_ppmd:
      chain.codec = codec_method::ppmd(record.ppmd_order());
      break;
    case codec_deflate:
    case codec_bzip2:
      chain.codec = codec_method::single(record.codec_id);
      break;
    default:
      chain.codec = codec_method::lzma_with(record.codec_id == codec_lzma ? codec_lzma : codec_lzma2,
                                            {record.lc, record.lp, record.pb}, lzma_default_fast_bytes);
      break;
  }
  return chain;
}

std::map<std::string, param_record> own_records(const std::vector<file_decision>& decisions) {
  std::map<std::string, param_record> records;
  for (const file_decision& decision : decisions) records.emplace(decision.item, decision.record);
  return records;
}

std::vector<block> blocks_from_groups(const group_table& table, const std::vector<file_decision>& decisions,
                                      std::uint32_t first_list_number) {
  std::vector<block> blocks;
  const std::map<std::string, param_record> own_record = own_records(decisions);
  for (std::size_t slot = 0; slot < table.entries.size(); ++slot) {
    const group_entry& group = *table.entries[slot];
    // The chain the group pass kept for the group (also when taken from a checkpoint), or
    // else the per-file decision of the group's first file, which the group was made from:
    // the entry's record is re-tuned only by a pass that adds the group itself.
    param_record start = group.record;
    if (!group.members.empty()) {
      if (const auto found = own_record.find(group.members.front()); found != own_record.end()) start = found->second;
    }
    block item{group, group.tuned_chain.value_or(record_chain(start)), std::nullopt,
               format_text("group %zu", slot + 1)};
    item.entry.list_number = first_list_number + static_cast<std::uint32_t>(slot);
    blocks.push_back(std::move(item));
  }
  return blocks;
}

void write_block_list(const archive_paths& paths, const block& item, block_lists& lists) {
  lists.written.push_back(item.entry.list_number);
  const fs::path list = paths.list_file(item.entry.list_number);
  remove_file(list);
  for (const auto& member : item.entry.members) append_list_line(list, member);
}

void remove_written_lists(const archive_paths& paths, const block_lists& lists) {
  for (const std::uint32_t number : lists.written) remove_file(paths.list_file(number));
}

trial alone_trial(archive_context& context, const block& item, const method_chain& chain, std::string label,
                  std::string prefix) {
  return group_trial(group_source{context.settings, context.paths, item.entry}, chain, {}, context.paths.test_archive(),
                     std::move(label), std::move(prefix));
}

bool fast_level_large(bool fast_level, const block_budget& budget, const block& item) {
  return fast_level && budget.bytes_of(item) > fast_sample_above;
}

block_sample write_block_sample(const archive_context& context, const block& item,
                                std::optional<sample_folder>& folder, const std::string& name) {
  std::vector<std::filesystem::path> files;
  std::uint64_t bytes = 0;
  for (const std::string& member : item.entry.members) {
    files.push_back(context.paths.item(member));
    bytes += try_measure_size(files.back()).value_or(0);
  }
  if (bytes <= fast_sample_above) return {};
  if (!folder) folder.emplace(context.paths);
  const std::filesystem::path path = folder->path() / name;
  const auto sample_bytes = write_spread_sample(files, bytes, fast_sample_bytes, path);
  if (!sample_bytes) return {};
  return {path, *sample_bytes};
}

trial sample_trial(archive_context& context, const block& item, const method_chain& chain,
                   const std::filesystem::path& sample, std::string label, std::string prefix) {
  return group_trial(group_source{context.settings, context.paths, item.entry}, chain, {}, context.paths.test_archive(),
                     label + " (sample)", std::move(prefix), run_input::file(sample));
}

std::vector<std::optional<std::uint64_t>> run_for_sizes(archive_context& context, const std::vector<trial>& trials) {
  std::vector<std::optional<std::uint64_t>> sizes(trials.size());
  context.engine.run_series(trials, [&](std::size_t at, const trial& run, const trial_outcome& outcome) {
    if (!outcome.succeeded) {
      context.out.print(failed_trial_line(run.label, outcome));
      return verdict::go_on;
    }
    sizes[at] = outcome.size;
    return verdict::go_on;
  });
  context.out.clear_status_line();
  return sizes;
}

bool measure_blocks(archive_context& context, std::vector<block>& blocks) {
  const search_settings& settings = context.settings;
  std::vector<trial> trials;
  std::vector<std::size_t> measured;
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    if (blocks[index].size) continue;
    measured.push_back(index);
    trials.push_back(alone_trial(context, blocks[index], blocks[index].chain,
                                 block_line(index + 1, blocks[index], settings),
                                 progress_prefix(trials.size(), blocks.size())));
  }
  bool all = true;
  context.engine.run_series(trials, [&](std::size_t at, const trial& run, const trial_outcome& outcome) {
    if (!outcome.succeeded) {
      context.out.print(failed_trial_line(run.label, outcome));
      all = false;
      return verdict::stop;
    }
    blocks[measured[at]].size = outcome.size;
    context.out.print(format_text("%s - size: %" PRIu64 "\n", run.label.c_str(), outcome.size));
    return verdict::go_on;
  });
  context.out.clear_status_line();
  return all;
}

std::uint64_t bytes_in_archive(std::uint64_t size, std::uint64_t archive_cost) {
  return size > archive_cost ? size - archive_cost : 0;
}

std::uint64_t measure_archive_cost(archive_context& context, const std::vector<block>& blocks) {
  std::vector<std::size_t> measured;
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    if (blocks[index].size) measured.push_back(index);
  }
  if (measured.size() < 2) return 0;
  // The two smallest (of equal sizes the earlier) cost the least to run again; in their order.
  std::stable_sort(measured.begin(), measured.end(),
                   [&](std::size_t a, std::size_t b) { return *blocks[a].size < *blocks[b].size; });
  measured.resize(2);
  std::sort(measured.begin(), measured.end());
  const block& first = blocks[measured[0]];
  const block& second = blocks[measured[1]];
  const fs::path target = context.paths.tagged_archive("blocks");
  // The two blocks' size in one archive is kept like a trial's size, so that a run that goes
  // on from this one needs neither run: keyed by the second block's run with the first's
  // arguments beside it. Its first run is the first block's own measuring trial, whose size
  // the records hold already, as the measuring kept it.
  const std::vector<block> pair = {first, second};
  const trial first_run = block_add_trial(context, pair, 0, target);
  trial together_key = block_add_trial(context, pair, 1, target);
  for (std::size_t at = 0; at < first_run.request.args.size(); ++at) {
    if (at != first_run.target.index) {
      together_key.request.args.insert(together_key.request.args.end() - 1, "with: " + first_run.request.args[at]);
    }
  }
  trial_memo* const memo = context.engine.memo();
  const std::optional<std::string> together_memo_key = memo ? memo->key_of(together_key) : std::nullopt;
  std::optional<std::uint64_t> together = together_memo_key ? memo->recall(*together_memo_key) : std::nullopt;
  if (!together) {
    {
      const memo_set_aside aside(context.engine);
      together = assemble_blocks(context, pair, target);
    }
    remove_file(target);
    if (!together) return 0;
    if (memo) {
      if (const auto first_memo_key = memo->key_of(first_run)) memo->keep(*first_memo_key, *first.size);
      if (together_memo_key) memo->keep(*together_memo_key, *together);
    }
  }
  const std::uint64_t apart = *first.size + *second.size;
  const std::uint64_t cost = *together < apart ? apart - *together : 0;
  context.out.print(format_text("One archive's fixed cost: %" PRIu64 " bytes (blocks %zu and %zu: %" PRIu64 " + %" PRIu64
                                " alone, %" PRIu64 " in one archive)\n",
                                cost, measured[0] + 1, measured[1] + 1, *first.size, *second.size, *together));
  return cost;
}

std::optional<std::uint64_t> assemble_blocks(archive_context& context, const std::vector<block>& blocks,
                                             const fs::path& target) {
  remove_file(target);
  std::optional<std::uint64_t> size;
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    // Each run reads the blocks added so far and writes them with this one added: one solid
    // block per run, each with its own chain.
    const trial run = block_add_trial(context, blocks, index, target);
    bool added = false;
    context.engine.run_series({run}, [&](std::size_t, const trial& work, const trial_outcome& outcome) {
      if (!outcome.succeeded) {
        context.out.print(failed_trial_line(work.label, outcome));
        return verdict::stop;
      }
      if (!rename_replacing(outcome.archive, target)) throw archive_error("cannot write \"" + path_text(target) + "\"");
      size = outcome.size;
      added = true;
      return verdict::go_on;
    });
    if (!added) {
      context.out.clear_status_line();
      remove_file(target);
      return std::nullopt;
    }
  }
  context.out.clear_status_line();
  return size;
}

}  // namespace qm
