#include "pipeline/inputs/listing_checks.h"

#include <algorithm>
#include <map>

#include "base/errors.h"
#include "base/text_format.h"

namespace qm {
namespace {

constexpr std::size_t names_shown = 5;

std::vector<std::string> path_parts(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string quoted_names(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < names_shown; ++i) {
    text += (i ? ", \"" : "\"") + one_line(names[i]) + "\"";
  }
  if (names.size() > names_shown) text += " and " + std::to_string(names.size() - names_shown) + " more";
  return text;
}

// A pipe, a device or a socket: 7-Zip extracts it as an empty file, and cannot store it again.
bool is_special_file(const listing_entry& entry) {
  if (!entry.mode || entry.folder || entry.link) return false;
  const std::uint32_t type = *entry.mode & mode_type_mask;
  return type != mode_file && type != 0;
}

bool is_anti_item(const listing_entry& entry) {
  const auto found = entry.fields.find("Anti");
  return found != entry.fields.end() && found->second == "+";
}

}  // namespace

// Empty parts and "." parts dropped ("/a", "./a", "d//a", "d/./a"); ".." stays, for the
// check to refuse.
std::string canonical_name(const std::string& path) {
  std::string name;
  for (const std::string& part : path_parts(path)) {
    if (part.empty() || part == ".") continue;
    name += (name.empty() ? "" : "/") + part;
  }
  return name;
}

std::vector<renamed_entry> canonical_names(std::vector<listing_entry>& entries) {
  std::vector<renamed_entry> renamed;
  for (auto& entry : entries) {
    std::string name = canonical_name(entry.path);
    if (name == entry.path) continue;
    // "./x", "d//x" and a folder's "d/" name the same path as "x", "d/x" and "d"; an
    // absolute name is another, and the user is told.
    if (!name.empty() && entry.path.front() == '/') renamed.push_back({entry.path, name});
    entry.path = std::move(name);
  }
  std::erase_if(entries, [](const listing_entry& entry) { return entry.path.empty(); });
  return renamed;
}

std::string renamed_entries_note(const std::vector<renamed_entry>& renamed) {
  if (renamed.empty()) return {};
  std::string text = renamed.size() == 1 ? "Note: an absolute name is stored"
                                         : "Note: " + std::to_string(renamed.size()) + " absolute names are stored";
  text += " relative to the archive, as 7-Zip extracts them: ";
  for (std::size_t i = 0; i < renamed.size() && i < names_shown; ++i) {
    text += (i ? ", \"" : "\"") + one_line(renamed[i].listed) + "\" as \"" + one_line(renamed[i].stored) + "\"";
  }
  if (renamed.size() > names_shown) text += " and " + std::to_string(renamed.size() - names_shown) + " more";
  return text + "\n";
}

void check_listed_entries(const std::vector<listing_entry>& entries) {
  std::vector<std::string> anti, dotted, repeated, below, hard, special;
  std::map<std::string, const listing_entry*> by_path;
  std::map<std::string, std::size_t> repeats;
  for (const auto& entry : entries) {
    if (is_anti_item(entry)) {
      anti.push_back(entry.path);
      continue;
    }
    if (is_special_file(entry)) special.push_back(entry.path);
    const std::vector<std::string> parts = path_parts(entry.path);
    if (std::find(parts.begin(), parts.end(), "..") != parts.end()) dotted.push_back(entry.path);
    const auto [found, fresh] = by_path.emplace(entry.path, &entry);
    if (!fresh && !(entry.folder && found->second->folder) && ++repeats[entry.path] == 1) {
      repeated.push_back(entry.path);
    }
  }
  for (const auto& [path, entry] : by_path) {
    // A hard link names another entry; one that names none would take in a file from outside.
    const auto hard_link = entry->fields.find("Hard Link");
    if (hard_link != entry->fields.end() && !hard_link->second.empty() &&
        !by_path.count(canonical_name(hard_link->second))) {
      hard.push_back(path + "\" -> \"" + hard_link->second);
    }
    // The nearest listed parent that is no folder: the file system cannot hold both, and
    // below a link the extraction would write wherever the link points.
    for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
      const auto parent = by_path.find(path.substr(0, slash));
      if (parent == by_path.end()) continue;
      if (!parent->second->folder) {
        below.push_back(path + "\" below \"" + parent->first + "\", which is " +
                        (parent->second->link ? "a symbolic link" : "a file"));
      }
      break;
    }
  }
  std::vector<std::string> causes;
  if (!anti.empty()) {
    causes.push_back("it holds anti-items, the deletions an update archive records for the archive it updates, "
                     "which no rebuild from files can carry: " + quoted_names(anti));
  }
  if (!dotted.empty()) {
    causes.push_back("names with a \"..\" part are not rebuilt (7-Zip would extract them elsewhere): " +
                     quoted_names(dotted));
  }
  if (!repeated.empty()) {
    std::string text = "names stored more than once, of which a rebuild through the file system keeps only one: ";
    for (std::size_t i = 0; i < repeated.size() && i < names_shown; ++i) {
      text += (i ? ", \"" : "\"") + one_line(repeated[i]) + "\" (" + std::to_string(repeats[repeated[i]] + 1) + " times)";
    }
    if (repeated.size() > names_shown) text += " and " + std::to_string(repeated.size() - names_shown) + " more";
    causes.push_back(text);
  }
  if (!below.empty()) {
    std::string text = "entries lie below an entry that is not a folder: ";
    for (std::size_t i = 0; i < below.size() && i < names_shown; ++i) text += (i ? "; \"" : "\"") + one_line(below[i]);
    if (below.size() > names_shown) text += " and " + std::to_string(below.size() - names_shown) + " more";
    causes.push_back(text);
  }
  if (!special.empty()) {
    causes.push_back("pipes, devices and sockets, which 7-Zip extracts as empty files and cannot store: " +
                     quoted_names(special));
  }
  if (!hard.empty()) {
    std::string text = "hard links name files the archive does not hold: ";
    for (std::size_t i = 0; i < hard.size() && i < names_shown; ++i) text += (i ? ", \"" : "\"") + one_line(hard[i]) + "\"";
    if (hard.size() > names_shown) text += " and " + std::to_string(hard.size() - names_shown) + " more";
    causes.push_back(text);
  }
  if (causes.empty()) return;
  std::string message;
  for (const auto& cause : causes) message += (message.empty() ? "" : "; ") + cause;
  throw archive_error(message);
}

}  // namespace qm
