#pragma once
// Group assembly: adds each group to the result archive with its own method chain,
// re-tuning on the growing archive.
#include <filesystem>

#include "search/context.h"
#include "search/record.h"

namespace qm {

// Adds every group of the table, in slot order, and returns the path of the archive
// that holds them all. Throws archive_error when a group cannot be added.
std::filesystem::path group_pass(archive_context& context, group_table& table);

}  // namespace qm
