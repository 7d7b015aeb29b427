#pragma once
// Items the program refuses before the long search rather than after it.
#include <string>
#include <vector>

#include "base/archive_paths.h"
#include "sevenzip/archiver_identity.h"

namespace qm {

// Throws archive_error for a symbolic link that leads outside the tree (read from the disk),
// or that the archiver would store as a file.
void check_links(const archive_paths& paths, const std::vector<std::string>& items, const archiver_identity& archiver);
// Throws archive_error for a name that no list file can carry.
void check_list_file_names(const std::vector<std::string>& items);

}  // namespace qm
