#include "assembly/blocks/block_sample.h"

#include <vector>

#include "assembly/group/group_runs.h"
#include "platform/file_utils.h"

namespace qm {

bool finished_on_sample(const search_settings& settings, const block_budget& budget, const block& item) {
  const std::optional<sample_plan>& plan = settings.level.blocks.samples;
  return plan && budget.bytes_of(item) > plan->above;
}

block_sample write_block_sample(const archive_context& context, const block& item,
                                std::optional<sample_folder>& folder, const std::string& name) {
  const std::optional<sample_plan>& plan = context.settings.level.blocks.samples;
  if (!plan) return {};
  std::vector<std::filesystem::path> files;
  std::uint64_t bytes = 0;
  for (const std::string& member : item.entry.members) {
    files.push_back(context.paths.item(member));
    bytes += try_measure_size(files.back()).value_or(0);
  }
  if (bytes <= plan->above) return {};
  if (!folder) folder.emplace(context.paths);
  const std::filesystem::path path = folder->path() / name;
  const auto sample_bytes = write_spread_sample(files, bytes, plan->bytes, path);
  if (!sample_bytes) return {};
  return {path, *sample_bytes};
}

trial sample_trial(archive_context& context, const block& item, const method_chain& chain,
                   const std::filesystem::path& sample, std::string label, std::string prefix) {
  return group_trial(group_source{context.settings, context.paths, item.entry}, chain, {}, context.paths.test_archive(),
                     label + " (sample)", std::move(prefix), run_input::file(sample));
}

}  // namespace qm
