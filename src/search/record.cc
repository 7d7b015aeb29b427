#include "search/record.h"

#include <algorithm>
#include <fstream>

namespace qm {

void reset_record(param_record& record) { record = param_record{}; }

std::string list_file_line(const std::string& item) {
  // The archiver trims blanks at both ends of a list-file line and takes a line wrapped
  // in double quotes verbatim.
  const bool needs_quotes = !item.empty() && (item.front() == ' ' || item.back() == ' ' || item.front() == '"' ||
                                              item.front() == '\t' || item.back() == '\t');
  return needs_quotes ? "\"" + item + "\"" : item;
}

bool append_list_line(const std::filesystem::path& list_file, const std::string& item) {
  std::ofstream file(list_file, std::ios::binary | std::ios::app);
  if (!file) return false;
  file << list_file_line(item) << '\n';
  return static_cast<bool>(file);
}

void assign_group(const archive_context& context, group_table& table, const param_record& record,
                  const std::string& item) {
  const std::size_t compared = compared_bytes(context.settings.ignore_level);
  const auto bytes = record.bytes();
  std::uint32_t list_number = 0;
  for (const auto& entry : table.entries) {
    const auto entry_bytes = entry->record.bytes();
    if (std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(compared), entry_bytes.begin())) {
      list_number = entry->list_number;
      break;
    }
  }
  if (list_number == 0) {
    if (!table.entries.empty()) ++table.group_count;
    list_number = table.group_count;
    table.entries.push_back(std::make_unique<group_entry>(group_entry{record, list_number}));
  }
  append_list_line(context.paths.list_file(list_number), item);
}

}  // namespace qm
