#include "assembly/blocks/block_lists.h"

#include "platform/file_utils.h"
#include "sevenzip/list_file.h"

namespace qm {

void write_block_list(const archive_paths& paths, const block& item, block_lists& lists) {
  lists.written.push_back(item.entry.list_number);
  const std::filesystem::path list = paths.list_file(item.entry.list_number);
  remove_file(list);
  for (const auto& member : item.entry.members) append_list_line(list, member);
}

void remove_written_lists(const archive_paths& paths, const block_lists& lists) {
  for (const std::uint32_t number : lists.written) remove_file(paths.list_file(number));
}

}  // namespace qm
