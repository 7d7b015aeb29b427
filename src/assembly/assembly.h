#pragma once
// Group assembly: adds each group to the result archive with its own method chain,
// re-tuning on the growing archive.
#include <filesystem>

#include "search/context.h"
#include "search/record.h"

namespace qm {

// Adds every group of the table, in slot order, and returns the path of the archive
// that holds them all: the best archive at levels up to 3, the cycle archive above.
// Throws archive_error when a group cannot be added.
std::filesystem::path group_pass(archive_context& context, group_table& table);

// Where the codec cycle (levels above 3) accumulates the groups.
std::filesystem::path cycle_archive(const archive_paths& paths);

}  // namespace qm
