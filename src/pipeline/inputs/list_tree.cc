/*
 * Walks a folder depth first and collects paths relative to its top, joined with "/": a file b.txt
 * in a folder a comes out as "a/b.txt", then "a".
 */
#include <system_error>

#include "base/archive_paths.h"
#include "pipeline/inputs/list_tree.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

void list_folder(const fs::path& folder, const std::string& relative_prefix, std::vector<std::string>& items,
                 bool& opened) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) {
    opened = false;
    return;
  }
  opened = true;
  for (const auto& entry : entries) {
    const std::string name = path_text(entry.path().filename());
    const bool folder_entry = entry.symlink_status(error).type() == fs::file_type::directory;
    if (folder_entry) {
      // A subfolder that cannot be opened does not fail the whole listing; its own name is still
      // added below.
      bool ignored = false;
      list_folder(entry.path(), relative_prefix + name + "/", items, ignored);
    }
    items.push_back(relative_prefix + name);
  }
}

}  // namespace

bool list_tree(const fs::path& top, std::vector<std::string>& items) {
  bool opened = false;
  list_folder(top, "", items, opened);
  return opened;
}

}  // namespace qm
