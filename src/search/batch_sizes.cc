/*
 * Turns a listing into packed sizes by path, passing over entries whose figure cannot be used.
 */
#include "search/batch_sizes.h"

#include <charconv>
#include <filesystem>
#include <set>

#include "base/archive_paths.h"

namespace qm {

std::map<std::string, std::uint64_t> batch_packed_sizes(const std::vector<listing_entry>& entries) {
  std::map<std::string, std::uint64_t> sizes;
  std::set<std::string> twice;
  for (const auto& entry : entries) {
    if (entry.folder || !entry.size) continue;
    // A repeat of a stored path erases its size; keeping the path in twice stops a third entry
    // from storing it again.
    if (sizes.count(entry.path) || twice.count(entry.path)) {
      sizes.erase(entry.path);
      twice.insert(entry.path);
      continue;
    }
    const auto field = entry.fields.find("Packed Size");
    if (field == entry.fields.end() || field->second.empty()) continue;
    const std::string& text = field->second;
    std::uint64_t packed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), packed);
    // The number must fill the whole field: "12 KB" parses as 12 but stops at the space, so it is
    // skipped.
    if (error != std::errc() || end != text.data() + text.size()) continue;
    if (packed == 0 && *entry.size != 0) continue;
    sizes[entry.path] = packed;
  }
  return sizes;
}

}  // namespace qm
