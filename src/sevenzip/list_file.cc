#include "sevenzip/list_file.h"

#include <fstream>

#include "base/archive_paths.h"
#include "base/errors.h"
#include "base/text_format.h"
#include "base/text_scan.h"

namespace qm {
namespace {

bool trimmed_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool fits_list_file(const std::string& item) {
  return !item.empty() && item.find_first_of("\r\n") == std::string::npos && valid_utf8(item);
}

std::string list_file_line(const std::string& item) {
  // The archiver trims blanks and tabs at both ends of a line, takes a byte-order mark at
  // the start of the file for one, and drops one pair of quotes around a line. A line in
  // quotes is taken verbatim.
  static const std::string byte_order_mark = "\xEF\xBB\xBF";
  const bool needs_quotes = !item.empty() && (trimmed_blank(item.front()) || trimmed_blank(item.back()) ||
                                              item.front() == '"' || item.starts_with(byte_order_mark));
  return needs_quotes ? "\"" + item + "\"" : item;
}

void require_listable(const std::string& item) {
  if (fits_list_file(item)) return;
  throw archive_error("the name \"" + one_line(item) +
                      "\" holds a line break or is not UTF-8; the archiver cannot read it from a list file");
}

void append_list_line(const std::filesystem::path& list_file, const std::string& item) {
  require_listable(item);
  std::ofstream file(list_file, std::ios::binary | std::ios::app);
  file << list_file_line(item) << '\n';
  file.close();
  if (!file) throw archive_error("cannot write the list file \"" + path_text(list_file) + "\"");
}

std::optional<std::vector<std::string>> read_list_items(const std::filesystem::path& list_file) {
  std::ifstream in(list_file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> items;
  for (std::string line; std::getline(in, line);) {
    // A line in quotes is the name between them: the writer quotes only a whole name.
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
    items.push_back(line);
  }
  return items;
}

}  // namespace qm
