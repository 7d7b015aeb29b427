#include "assembly/group/group_header.h"

#include <cinttypes>
#include <fstream>
#include <iterator>

#include "assembly/group/group_context.h"
#include "base/errors.h"
#include "base/text_format.h"
#include "output/progress.h"
#include "search/grouping.h"

namespace qm {

std::string read_group_list(const archive_paths& paths, std::uint32_t list_number) {
  const std::filesystem::path list_file = paths.list_file(list_number);
  // Binary mode keeps the bytes as they are in the file, line ends included.
  std::ifstream file(list_file, std::ios::binary);
  if (!file) {
    throw archive_error("cannot read the list file \"" + path_text(list_file) + "\" of group " +
                        std::to_string(list_number));
  }
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

group_header make_group_header(const group_entry& entry, std::uint32_t group_count, std::int32_t ignore_level,
                               std::string_view list) {
  const param_record& record = entry.record;
  group_header header;
  header.text = format_text("============================\n[%" PRIu32 "/%" PRIu32 "] Filter: ", entry.list_number,
                            group_count);
  header.text += record.filter().header_name() + " | Compression: ";
  // Levels above 3 hide codec and parameters, 1 to 3 hide only the parameters, and 0 shows both.
  if (ignore_level > 3) {
    header.text += "Ignored | Advanced: Ignored (will re-evaluate)";
  } else {
    const auto [name, parameters] = codec_name(record);
    header.text += name + " | Advanced: " + (ignore_level == 0 ? parameters : "Ignored (will re-evaluate)");
  }
  header.text += "\n-----------------------------\nFiles:\n";
  split_into_pieces(list, [&](std::string_view piece) { header.text += piece; });
  return header;
}

void print_group_header(group_context& group) {
  const group_header header = make_group_header(group.entry, group.group_count, group.settings().ignore_level,
                                                read_group_list(group.paths(), group.entry.list_number));
  group.archive.out.print(header.text);
}

void set_filter_part(group_context& group) {
  group.chain.filter = group.record.filter();
  group.chain.bcj2_stream_fast_bytes = {};
}

}  // namespace qm
