#pragma once
// The group's header and file list, as the group pass prints them, and the filter they name.
#include <cstdint>
#include <string>
#include <string_view>

#include "assembly/group/group_context.h"
#include "base/archive_paths.h"
#include "search/grouping.h"
#include "search/record.h"

namespace qm {

// The text of a group's list file; archive_error when it cannot be read.
std::string read_group_list(const archive_paths& paths, std::uint32_t list_number);

// The group's header and its file list ("[1/2] Filter: ... | Compression: ... |
// Advanced: ..."), what the /z level lets it show. Long lines of the list are shown in
// pieces of at most 1023 characters (lists_several_files counts each as a file).
struct group_header {
  std::string text;
};
group_header make_group_header(const group_entry& entry, std::uint32_t group_count, std::int32_t ignore_level,
                               std::string_view list);

// Prints the group's header and file list.
void print_group_header(group_context& group);
// Sets the chain's filter from the entry's record, BCJ2's streams untuned.
void set_filter_part(group_context& group);

}  // namespace qm
