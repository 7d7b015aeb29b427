#include "pipeline/road/shard.h"

namespace qm {

std::string shard_tag(const run_settings& settings) {
  if (settings.shard_count == 0) return {};
  return "shard " + std::to_string(settings.shard_index) + " of " + std::to_string(settings.shard_count);
}

std::vector<std::string> shard_share(const std::vector<listing_entry>& entries, std::uint32_t index,
                                     std::uint32_t count) {
  std::vector<std::string> share;
  std::uint64_t position = 0;
  for (const auto& entry : entries) {
    if (entry.folder) continue;
    if (position % count == index) share.push_back(entry.path);
    ++position;
  }
  return share;
}

}  // namespace qm
