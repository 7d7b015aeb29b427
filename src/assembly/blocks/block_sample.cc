#include "assembly/blocks/block_sample.h"

#include <vector>

#include "assembly/group/group_runs.h"
#include "platform/file_utils.h"
#include "search/fast_search.h"

namespace qm {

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

}  // namespace qm
