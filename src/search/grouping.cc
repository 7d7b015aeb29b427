#include "search/grouping.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "output/progress.h"
#include "sevenzip/list_file.h"

namespace qm {

param_record held_record(const group_entry& entry) {
  if (!entry.tuned_chain) return entry.record;
  const method_chain& chain = *entry.tuned_chain;
  param_record record{chain.filter.id, chain.filter.distance, chain.codec.codec, 0, 0, 0};
  switch (chain.codec.codec) {
    case codec_ppmd:
      record.lc = static_cast<std::uint8_t>(chain.codec.ppmd_order);
      break;
    case codec_lzma:
    case codec_lzma2: {
      const lzma_parameters parameters = chain.codec.lzma.value_or(lzma_parameters{});
      record.lc = parameters.lc;
      record.lp = parameters.lp;
      record.pb = parameters.pb;
      break;
    }
    default:
      break;
  }
  return record;
}

bool lists_several_files(const group_entry& entry) {
  if (entry.members.size() != 1) return entry.members.size() > 1;
  std::uint64_t pieces = 0;
  split_into_pieces(list_file_line(entry.members.front()) + "\n", [&](std::string_view) { ++pieces; });
  return pieces > 1;
}

std::size_t compared_bytes(std::int32_t ignore_level) {
  if (ignore_level < 0) return 6;
  if (ignore_level > 6) return 0;
  return static_cast<std::size_t>(6 - ignore_level);
}

std::size_t assign_group(group_table& table, const param_record& record, const std::string& item,
                         std::int32_t ignore_level, const archive_paths& paths) {
  const std::size_t compared = compared_bytes(ignore_level);
  const auto bytes = record.bytes();
  std::size_t slot = 0;
  while (slot < table.entries.size()) {
    const auto entry_bytes = table.entries[slot]->record.bytes();
    if (std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(compared), entry_bytes.begin())) break;
    ++slot;
  }
  if (slot == table.entries.size()) {
    const auto list_number = static_cast<std::uint32_t>(table.entries.size() + 1);
    table.entries.push_back(std::make_unique<group_entry>(group_entry{record, list_number, 0}));
  }
  group_entry* const group = table.entries[slot].get();
  append_list_line(paths.list_file(group->list_number), item);
  group->members.push_back(item);
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(paths.item(item), error);
  if (!error) group->data_bytes += size;
  return slot;
}

}  // namespace qm
