#include "assembly/blocks/block_trials.h"

#include <cinttypes>

#include "assembly/blocks/block_chain.h"
#include "assembly/group/group_runs.h"
#include "base/text_format.h"
#include "output/progress.h"

namespace qm {
namespace {

std::string block_line(std::size_t number, const block& item, const search_settings& settings) {
  return format_text("Block %zu (%s, %zu file%s): %s", number, item.label.c_str(), item.entry.members.size(),
                     item.entry.members.size() == 1 ? "" : "s", chain_label(item.chain, settings).c_str());
}

}  // namespace

trial alone_trial(archive_context& context, const block& item, const method_chain& chain, std::string label,
                  std::string prefix) {
  return group_trial(group_source{context.settings, context.paths, item.entry}, chain, {}, context.paths.test_archive(),
                     std::move(label), std::move(prefix));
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

}  // namespace qm
