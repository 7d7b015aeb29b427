#include "assembly/blocks/block_archive.h"

#include <algorithm>
#include <cinttypes>
#include <string>

#include "assembly/group/group_runs.h"
#include "base/errors.h"
#include "base/text_format.h"
#include "platform/file_utils.h"
#include "trials/trial_engine.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// The run that adds blocks[index] to `target` (a new archive for the first): it reads the
// blocks added so far and writes them with this one added, one solid block per run.
trial block_add_trial(archive_context& context, const std::vector<block>& blocks, std::size_t index,
                      const fs::path& target) {
  return group_trial(group_source{context.settings, context.paths, blocks[index].entry}, blocks[index].chain,
                     index == 0 ? fs::path{} : target, context.paths.test_archive(),
                     format_text("Adding block %zu/%zu", index + 1, blocks.size()), "");
}

}  // namespace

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
