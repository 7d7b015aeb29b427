/*
 * Prints the heading of a group before it is packed and puts the group's filter into its method
 * chain. print_group_header reads the list file, so it has to run before group_pass deletes that
 * file. The count it returns helps group_pass decide whether to search the codec settings again.
 */
#include <cinttypes>
#include <fstream>
#include <iterator>

#include "archiver/errors.h"
#include "archiver/progress.h"
#include "archiver/text_format.h"
#include "assembly/group_context.h"
#include "search/search.h"

namespace qm {
std::uint64_t print_group_header(group_context& group) {
  const std::filesystem::path list_file = group.paths().list_file(group.entry.list_number);
  std::ifstream file(list_file, std::ios::binary);
  if (!file)
    throw archive_error("cannot read the list file \"" + path_text(list_file) + "\" of group " +
                        std::to_string(group.number));
  const std::string lines((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

  const param_record& record = group.entry.record;
  const std::int32_t level = group.settings().ignore_level;
  std::string header =
      format_text("============================\n[%" PRIu32 "/%" PRIu32 "] Filter: ", group.number, group.group_count);
  header += record.filter().header_name() + " | Compression: ";
  // Level 0 shows the codec and its parameters, levels 1 to 3 the codec alone, and level 4 or
  // higher neither.
  if (level > 3) {
    header += "Ignored | Advanced: Ignored (will re-evaluate)";
  } else {
    const auto [name, parameters] = codec_name(record);
    header += name + " | Advanced: " + (level == 0 ? parameters : "Ignored (will re-evaluate)");
  }
  header += "\n-----------------------------\nFiles:\n";

  // Long lines are shown, and counted, in pieces of at most 1023 characters.
  std::uint64_t file_count = 0;
  split_into_pieces(lines, [&](std::string_view piece) {
    header += piece;
    ++file_count;
  });
  group.archive.out.print(header);
  return file_count;
}

// Also empties bcj2_stream_fast_bytes, so it has to come before the BCJ2 step in group_pass;
// called later, it would wipe what was set by then.
void set_filter_part(group_context& group) {
  group.chain.filter = group.entry.record.filter();
  group.chain.bcj2_stream_fast_bytes = {};
}

}  // namespace qm
