#include "pipeline/inputs/entry_metadata.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "base/errors.h"
#include "base/text_format.h"
#include "pipeline/checks/verification.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

bool any_entry_with(const std::vector<listing_entry>& entries, const std::string listing_entry::*time) {
  return std::any_of(entries.begin(), entries.end(), [&](const listing_entry& entry) { return !(entry.*time).empty(); });
}

std::optional<std::int64_t> listed_instant(const std::string& listed) {
  const auto time = parse_listed_time(listed);
  if (!time) return std::nullopt;
  return instant_of_listed_time(*time);
}

// Deepest first, so that a folder is changed after what it holds (a folder no one may
// enter still lets its own mode be set).
std::vector<const listing_entry*> deepest_first(const std::vector<listing_entry>& entries) {
  std::vector<const listing_entry*> order;
  for (const auto& entry : entries) order.push_back(&entry);
  const auto depth = [](const listing_entry* entry) { return std::count(entry->path.begin(), entry->path.end(), '/'); };
  std::stable_sort(order.begin(), order.end(), [&](const listing_entry* a, const listing_entry* b) { return depth(a) > depth(b); });
  return order;
}

void set_listed_times(const archive_paths& paths, const listing_entry& entry, const carried_metadata& carried) {
  const entry_times times{.created_ns = carried.creation_times ? listed_instant(entry.created) : std::nullopt,
                          .accessed_ns = listed_instant(entry.accessed),
                          .modified_ns = listed_instant(entry.modified)};
  if (!times.created_ns && !times.accessed_ns && !times.modified_ns) return;
  if (!set_entry_times(paths.item(entry.path), times)) {
    throw archive_error("cannot give \"" + entry.path + "\" its times in the work folder");
  }
}

std::string entry_count_text(std::size_t count) { return std::to_string(count) + (count == 1 ? " entry" : " entries"); }

}  // namespace

stored_fields fields_to_store(const std::vector<listing_entry>& description, const carried_metadata& carried) {
  stored_fields fields;
  fields.modified = description.empty() || any_entry_with(description, &listing_entry::modified);
  fields.created = carried.creation_times && any_entry_with(description, &listing_entry::created);
  fields.accessed = carried.access_times && any_entry_with(description, &listing_entry::accessed);
  // Attributes of the kind this system has, or none: an archive made on Windows gains no Unix
  // modes here.
  fields.attributes = description.empty() || std::any_of(description.begin(), description.end(), [&](const listing_entry& entry) {
                        return (carried.unix_modes && entry.mode) || (carried.windows_attributes && entry.windows_letters);
                      });
  return fields;
}

// Whether the extracted entry holds the Windows attributes the description gives it (7-Zip
// sets them when it extracts); a file system may not keep some (FAT, a share, an emulator).
bool holds_listed_attributes(const fs::path& path, const listing_entry& entry) {
  const auto wanted = windows_attribute_bits(entry.windows_letters.value_or(""));
  const auto held = read_windows_attributes(path);
  if (!wanted || !held) return true;  // letters 7-Zip alone knows, or nothing to read: compared as listed
  // A file without any attribute reads as "normal".
  const std::uint32_t normal = 0x80;
  const auto plain = [&](std::uint32_t bits) { return bits == normal ? 0u : bits; };
  return plain(*held & windows_letter_bits) == plain(*wanted);
}

std::set<std::string> restore_metadata(const archive_paths& paths, const std::vector<listing_entry>& description,
                                       const carried_metadata& carried) {
  std::set<std::string> attributes_not_held;
  for (const listing_entry* entry : deepest_first(description)) {
    std::error_code error;
    const fs::path path = paths.item(entry->path);
    if (!fs::exists(fs::symlink_status(path, error))) continue;  // a link the archiver did not extract is told elsewhere
    if (carried.unix_modes && entry->mode && !entry->link) {
      fs::permissions(path, static_cast<fs::perms>(*entry->mode & 07777), fs::perm_options::replace, error);
      if (error) throw archive_error("cannot give \"" + entry->path + "\" its mode in the work folder: " + error.message());
    }
    set_listed_times(paths, *entry, carried);
    if (carried.windows_attributes && entry->windows_letters && !entry->link && !holds_listed_attributes(path, *entry)) {
      attributes_not_held.insert(entry->path);
    }
  }
  // 7-Zip reads every file and folder it adds as this process: one its mode keeps this
  // process out of would fail every run, after the whole search.
  for (const auto& entry : description) {
    std::error_code error;
    const fs::path path = paths.item(entry.path);
    const fs::file_type type = fs::symlink_status(path, error).type();
    bool readable = true;
    if (type == fs::file_type::directory) {
      fs::directory_iterator opened(path, error);
      readable = !error;
    } else if (type == fs::file_type::regular) {
      readable = std::ifstream(path, std::ios::binary).is_open();
    }
    if (!readable) {
      throw archive_error(format_text("\"%s\" has the mode %04o, which does not let this program %s it; 7-Zip could "
                                      "not add it, so the archive is not rebuilt",
                                      entry.path.c_str(), static_cast<unsigned>(entry.mode.value_or(0) & 07777),
                                      type == fs::file_type::directory ? "open" : "read"));
    }
  }
  return attributes_not_held;
}

std::vector<std::string> metadata_not_kept(const std::vector<listing_entry>& description,
                                           const carried_metadata& carried, const stored_fields& stored,
                                           std::size_t attributes_not_held) {
  std::size_t created = 0, accessed = 0, letters = 0, modes = 0;
  for (const auto& entry : description) {
    if (!carried.creation_times && !entry.created.empty()) ++created;
    if (!carried.access_times && !entry.accessed.empty()) ++accessed;
    if (!carried.windows_attributes && entry.windows_letters &&
        (!entry.mode || *entry.windows_letters != letters_from_mode(*entry.mode))) {
      ++letters;
    }
    if (!carried.unix_modes && entry.mode) ++modes;
  }
  std::vector<std::string> lines;
  if (created) lines.push_back("the creation times of " + entry_count_text(created) + ": 7-Zip cannot set them on this system");
  if (accessed) {
    lines.push_back("the access times of " + entry_count_text(accessed) + ": reading the files changes them on this system");
  }
  if (letters) {
    lines.push_back("the Windows attributes of " + entry_count_text(letters) +
                    (stored.attributes ? ": 7-Zip on this system makes them from the Unix mode"
                                       : ": 7-Zip cannot set them on this system, and the result stores none"));
  }
  if (attributes_not_held) {
    lines.push_back("the Windows attributes of " + entry_count_text(attributes_not_held) +
                    ": the file system of the work folder does not keep them");
  }
  if (modes) lines.push_back("the Unix modes of " + entry_count_text(modes) + ": this system has none");
  return lines;
}

}  // namespace qm
