#include "pipeline/inputs/item_checks.h"

#include <filesystem>

#include "base/errors.h"
#include "search/record.h"

namespace qm {
namespace fs = std::filesystem;

// The archiver turns a link to an absolute path into a link to a path under the work
// folder, which would change the link; refuse such archives rather than alter them.
// An archiver that stores named links as files would turn every link into a file.
void check_links(const archive_paths& paths, const std::vector<std::string>& items, const archiver_identity& archiver) {
  for (const auto& item : items) {
    const fs::path path = paths.item(item);
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) continue;
    if (!archiver.keeps_named_links()) {
      throw archive_error("\"" + item + "\" is a symbolic link, which 7-Zip " + archiver.version.text() +
                          " would store as a regular file; rebuild archives with links with 7-Zip 21 or later");
    }
    const fs::path target = fs::read_symlink(path, error);
    if (error || target.is_absolute()) {
      throw archive_error("\"" + item +
                          "\" is a symbolic link that points outside the archive; such links are not rebuilt");
    }
  }
}

// Every name goes through a list file at some point; find one that cannot before the long
// search rather than after it.
void check_list_file_names(const std::vector<std::string>& items) {
  for (const auto& item : items) require_listable(item);
}

}  // namespace qm
