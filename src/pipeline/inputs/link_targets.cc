#include "pipeline/inputs/link_targets.h"

#include <array>
#include <cinttypes>
#include <deque>

#include "base/archive_paths.h"
#include "base/errors.h"
#include "base/text_format.h"
#include "sevenzip/archive_checks.h"
#include "sevenzip/seven_zip_command.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// A chain longer than this is taken for a loop, as a file system does.
constexpr int most_link_hops = 40;
// Names per run to read link data: well within any command line.
constexpr std::size_t link_names_per_run_bytes = 16000;

std::deque<std::string> link_parts(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    // A backslash separates too: a link made on Windows may spell its target so, and taking
    // it for a separator only ever finds more ways out.
    const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool absolute_target(const std::string& target) {
  return target.empty() || target.front() == '/' || target.front() == '\\' ||
         (target.size() >= 2 && target[1] == ':');  // a drive, "C:"
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : "/") + part;
  return text;
}

std::string link_crc32(std::string_view data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return format_text("%08" PRIX32, crc ^ 0xFFFFFFFFu);
}

bool matches_listing(const listing_entry& entry, std::string_view data) {
  if (entry.size && *entry.size != data.size()) return false;
  return entry.crc.empty() || entry.crc == link_crc32(data);
}

std::string stored_data(runner& run, const std::string& archiver, const fs::path& archive,
                        const std::vector<std::string>& names) {
  std::string out;
  const run_result result =
      run.run(stored_data_command(archiver, archive, names), [&](std::string_view piece) { out.append(piece); });
  check_run(result, "cannot read the targets of the symbolic links");
  return out;
}

// One run for a batch of links, split by the listed sizes; where that does not add up, one
// run per link.
void read_batch(runner& run, const std::string& archiver, const fs::path& archive,
                const std::vector<const listing_entry*>& batch, link_table& table) {
  std::vector<std::string> names;
  for (const auto* entry : batch) names.push_back(entry->path);
  const std::string data = stored_data(run, archiver, archive, names);
  std::size_t at = 0;
  bool split = true;
  for (const auto* entry : batch) {
    if (!entry->size || at + *entry->size > data.size() ||
        !matches_listing(*entry, std::string_view(data).substr(at, *entry->size))) {
      split = false;
      break;
    }
    at += *entry->size;
  }
  if (split && at == data.size()) {
    at = 0;
    for (const auto* entry : batch) {
      table[entry->path] = data.substr(at, *entry->size);
      at += *entry->size;
    }
    return;
  }
  for (const auto* entry : batch) {
    const std::string target = stored_data(run, archiver, archive, {entry->path});
    if (!matches_listing(*entry, target)) {
      throw archive_error("cannot read the target of the symbolic link \"" + one_line(entry->path) + "\"");
    }
    table[entry->path] = target;
  }
}

}  // namespace

link_end resolve_link(const std::string& link, const link_table& links) {
  const auto own = links.find(link);
  if (own == links.end()) return link_end::inside;
  if (absolute_target(own->second)) return link_end::outside;
  std::vector<std::string> where;
  for (auto& part : link_parts(link)) where.push_back(std::move(part));
  where.pop_back();  // the link's own name: its target is read from its folder
  std::deque<std::string> rest = link_parts(own->second);
  int hops = 0;
  while (!rest.empty()) {
    std::string part = std::move(rest.front());
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (where.empty()) return link_end::outside;
      where.pop_back();
      continue;
    }
    where.push_back(std::move(part));
    const auto through = links.find(joined(where));
    if (through == links.end()) continue;
    if (++hops > most_link_hops) return link_end::loop;
    if (absolute_target(through->second)) return link_end::outside;
    where.pop_back();
    std::deque<std::string> parts = link_parts(through->second);
    rest.insert(rest.begin(), parts.begin(), parts.end());
  }
  return link_end::inside;
}

void check_link_table(const link_table& links) {
  std::vector<std::pair<std::string, link_end>> refused;
  for (const auto& [link, target] : links) {
    const link_end end = resolve_link(link, links);
    if (end != link_end::inside) refused.emplace_back(link, end);
  }
  if (refused.empty()) return;
  const auto described = [&](const std::pair<std::string, link_end>& link) {
    return "\"" + one_line(link.first) + "\" -> \"" + one_line(links.at(link.first)) + "\"" +
           (link.second == link_end::loop ? " (a loop of links)" : "");
  };
  if (refused.size() == 1) {
    throw archive_error("\"" + one_line(refused.front().first) + "\" is a symbolic link that points outside the archive (" +
                        described(refused.front()) + "); such links are not rebuilt");
  }
  std::string names;
  for (std::size_t i = 0; i < refused.size() && i < 5; ++i) names += (i ? ", " : "") + described(refused[i]);
  if (refused.size() > 5) names += " and " + std::to_string(refused.size() - 5) + " more";
  throw archive_error("symbolic links point outside the archive, and such links are not rebuilt: " + names);
}

link_table read_link_targets(runner& run, const std::string& archiver, const fs::path& archive,
                             const std::vector<listing_entry>& entries) {
  link_table table;
  std::vector<std::vector<const listing_entry*>> batches(1);
  std::size_t batch_bytes = 0;
  for (const auto& entry : entries) {
    if (!entry.link) continue;
    if (entry.link_target) {
      table[entry.path] = *entry.link_target;
      continue;
    }
    if (batch_bytes > link_names_per_run_bytes) {
      batches.emplace_back();
      batch_bytes = 0;
    }
    batches.back().push_back(&entry);
    batch_bytes += entry.path.size() + 1;
  }
  for (const auto& batch : batches) {
    if (!batch.empty()) read_batch(run, archiver, archive, batch, table);
  }
  return table;
}

link_table links_on_disk(const fs::path& top, const std::vector<std::string>& items) {
  link_table table;
  for (const auto& item : items) {
    const fs::path path = top / path_from_text(item);
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) continue;
    const fs::path target = fs::read_symlink(path, error);
    // A link that cannot be read is taken for one that leads out: nothing is followed unread.
    table[item] = error ? std::string() : path_text(target);
  }
  return table;
}

}  // namespace qm
