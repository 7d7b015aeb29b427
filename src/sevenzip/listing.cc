/*
 * Turns the archiver's technical listing into entries. next_line cuts one line at a time off the
 * front of the text; after the separator, key and value lines gather in the fields of one entry,
 * and a blank line or the end of the text makes finish_entry derive the other members from them
 * and append the entry.
 */
#include "sevenzip/listing.h"

#include <charconv>

#include "platform/path_conventions.h"

namespace qm {
namespace {

std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

void finish_entry(std::vector<listing_entry>& entries, listing_entry& entry) {
  // Blank lines in a row, or one just before the end of the text, come here without fields and
  // must not add an entry.
  if (entry.fields.empty()) return;
  const auto field = [&](const char* key) -> std::string {
    const auto found = entry.fields.find(key);
    return found == entry.fields.end() ? std::string() : found->second;
  };
  entry.path = listed_path(field("Path"));
  entry.crc = field("CRC");
  entry.modified = field("Modified");
  entry.attributes = field("Attributes");
  // Either sign is enough: a "+" in the Folder field, or attributes that begin with "D".
  entry.folder = field("Folder") == "+" || entry.attributes.rfind('D', 0) == 0;
  // Unix mode bits follow the Windows letters: "A lrwxrwxrwx" is a link.
  const std::size_t blank = entry.attributes.find(' ');
  entry.link = blank != std::string::npos && blank + 1 < entry.attributes.size() && entry.attributes[blank + 1] == 'l';
  const std::string size = field("Size");
  std::uint64_t value = 0;
  // An empty, non-numeric or overflowing size leaves entry.size unset, which keeps it distinct
  // from a size of 0.
  if (!size.empty() && std::from_chars(size.data(), size.data() + size.size(), value).ec == std::errc()) {
    entry.size = value;
  }
  entries.push_back(std::move(entry));
  // The caller goes on filling the same object, so it must start afresh after the move.
  entry = listing_entry{};
}

}  // namespace

std::string listed_path(std::string_view printed) { return with_slash_separators(std::string(printed)); }

namespace {

std::string_view next_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = trim_line_end(text.substr(0, end));
  // Without a line break the rest of the text is the last line, and emptying the view ends the
  // callers' loops.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

}  // namespace

std::string parse_archive_type(std::string_view text) {
  std::string type;
  while (!text.empty()) {
    const std::string_view line = next_line(text);
    if (line == "----------") break;
    // A nested archive lists each layer; the last one is the archive whose entries follow.
    if (line.rfind("Type = ", 0) == 0) type = std::string(line.substr(7));
  }
  return type;
}

std::vector<listing_entry> parse_technical_listing(std::string_view text) {
  std::vector<listing_entry> entries;
  listing_entry entry;
  bool in_entries = false;
  while (!text.empty()) {
    const std::string_view line = next_line(text);
    if (!in_entries) {
      in_entries = line == "----------";
      continue;
    }
    if (line.empty()) {
      finish_entry(entries, entry);
      continue;
    }
    // The first " = " divides the line, so a value may hold another: "Path = a = b" gives the path
    // "a = b".
    const std::size_t equals = line.find(" = ");
    if (equals != std::string_view::npos) {
      entry.fields[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 3));
    } else if (line.size() >= 2 && line.substr(line.size() - 2) == " =") {
      entry.fields[std::string(line.substr(0, line.size() - 2))] = "";
    }
  }
  // The last entry may end with the text instead of a blank line.
  finish_entry(entries, entry);
  return entries;
}

std::vector<std::string> method_texts(const std::vector<listing_entry>& entries) {
  std::vector<std::string> methods;
  for (const auto& entry : entries) {
    const auto found = entry.fields.find("Method");
    if (found != entry.fields.end()) methods.push_back(found->second);
  }
  return methods;
}

}  // namespace qm
