#include "sevenzip/listing.h"

#include <algorithm>
#include <charconv>

#include "platform/path_conventions.h"

namespace qm {
namespace {

std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

void finish_entry(std::vector<listing_entry>& entries, listing_entry& entry) {
  if (entry.fields.empty()) return;
  const auto field = [&](const char* key) -> std::string {
    const auto found = entry.fields.find(key);
    return found == entry.fields.end() ? std::string() : found->second;
  };
  entry.path = listed_path(field("Path"));
  entry.crc = field("CRC");
  entry.modified = field("Modified");
  entry.created = field("Created");
  entry.accessed = field("Accessed");
  entry.attributes = field("Attributes");
  if (entry.fields.count("Attributes")) {
    // The Windows letters, then the Unix mode when the entry has one: "RD dr-xr-xr-x".
    const std::size_t blank = entry.attributes.find(' ');
    entry.windows_letters = entry.attributes.substr(0, blank);
    if (blank != std::string::npos) {
      const std::string rest = entry.attributes.substr(blank + 1);
      entry.mode = parse_mode_text(rest.substr(0, rest.find(' ')));
    }
  }
  if (!entry.mode) entry.mode = parse_mode_text(field("Mode"));
  if (const std::string target = field("Symbolic Link"); !target.empty()) entry.link_target = target;
  // A format that says which entries are folders is believed; a 7z listing does not say,
  // and there the directory bit of the attributes, anywhere among the letters, tells.
  const std::string folder_field = field("Folder");
  if (!folder_field.empty()) {
    entry.folder = folder_field == "+";
  } else {
    entry.folder = (entry.windows_letters && entry.windows_letters->find('D') != std::string::npos) ||
                   (entry.mode && (*entry.mode & mode_type_mask) == mode_folder);
  }
  entry.link = (entry.mode && (*entry.mode & mode_type_mask) == mode_link) || entry.link_target.has_value();
  const std::string size = field("Size");
  std::uint64_t value = 0;
  if (!size.empty() && std::from_chars(size.data(), size.data() + size.size(), value).ec == std::errc()) {
    entry.size = value;
  }
  entries.push_back(std::move(entry));
  entry = listing_entry{};
}

}  // namespace

std::optional<std::uint32_t> parse_mode_text(std::string_view text) {
  if (text.size() != 10) return std::nullopt;
  std::uint32_t mode = 0;
  switch (text[0]) {
    case '-': mode = mode_file; break;
    case 'd': mode = mode_folder; break;
    case 'l': mode = mode_link; break;
    case 'c': mode = 0020000; break;
    case 'b': mode = 0060000; break;
    case 'p': mode = 0010000; break;
    case 's': mode = 0140000; break;
    default: return std::nullopt;
  }
  // Each of the three triples: read, write, then execute, where a special bit shows as
  // "s"/"t" (with execute) or "S"/"T" (without).
  static constexpr std::uint32_t special_bits[3] = {04000, 02000, 01000};
  for (int triple = 0; triple < 3; ++triple) {
    const std::string_view part = text.substr(1 + 3 * triple, 3);
    const int shift = 6 - 3 * triple;
    if (part[0] == 'r') mode |= 4u << shift; else if (part[0] != '-') return std::nullopt;
    if (part[1] == 'w') mode |= 2u << shift; else if (part[1] != '-') return std::nullopt;
    const char special = triple == 2 ? 't' : 's';
    const char execute = part[2];
    if (execute == 'x' || execute == special) mode |= 1u << shift;
    if (execute == special || execute == special - 32) {
      mode |= special_bits[triple];
    } else if (execute != 'x' && execute != '-') {
      return std::nullopt;
    }
  }
  return mode;
}

std::string letters_from_mode(std::uint32_t mode) {
  std::string letters = (mode & 0222) == 0 ? "R" : "";
  return letters + ((mode & mode_type_mask) == mode_folder ? "D" : "A");
}

std::optional<std::uint32_t> windows_attribute_bits(std::string_view letters) {
  static constexpr std::string_view letter_of_bit = "RHS8DAdNTsLCOIE";
  std::uint32_t bits = 0;
  for (const char letter : letters) {
    const std::size_t bit = letter_of_bit.find(letter);
    if (bit == std::string_view::npos) return std::nullopt;
    bits |= 1u << bit;
  }
  return bits;
}

std::set<std::string> parse_plain_listing_folders(std::string_view text) {
  static constexpr std::size_t attributes_at = 20, name_at = 53;
  std::set<std::string> folders;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > name_at && line[attributes_at] == 'D' && line[name_at - 1] == ' ') {
      folders.insert(listed_path(line.substr(name_at)));
    }
  }
  return folders;
}

bool lacks_types(const std::vector<listing_entry>& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const listing_entry& entry) {
    return !entry.fields.count("Folder") && !entry.fields.count("Attributes") && !entry.fields.count("Mode");
  });
}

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

std::optional<std::uint64_t> parse_volumes_size(std::string_view text) {
  constexpr std::string_view key = "Total Physical Size = ";
  while (!text.empty()) {
    const std::string_view line = next_line(text);
    if (line == "----------") break;
    if (line.rfind(key, 0) != 0) continue;
    const std::string_view figure = line.substr(key.size());
    std::uint64_t value = 0;
    if (std::from_chars(figure.data(), figure.data() + figure.size(), value).ec == std::errc()) return value;
  }
  return std::nullopt;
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
