#include "pipeline/inputs/item_checks.h"


#include "base/archive_paths.h"
#include "base/errors.h"
#include "pipeline/inputs/link_targets.h"
#include "search/record.h"
#include "sevenzip/list_file.h"

namespace qm {

// What the extraction made is checked again, from the disk: every link's target resolved
// inside the work folder, so that nothing the program does later follows a link out of it.
// An archiver that stores named links as files would turn every link into a file.
void check_links(const archive_paths& paths, const std::vector<std::string>& items, const archiver_identity& archiver) {
  const link_table links = links_on_disk(paths.work_folder, items);
  if (!links.empty() && !archiver.keeps_named_links()) {
    throw archive_error("\"" + links.begin()->first + "\" is a symbolic link, which 7-Zip " + archiver.version.text() +
                        " would store as a regular file; rebuild archives with links with 7-Zip 21 or later");
  }
  check_link_table(links);
}

// Every name goes through a list file at some point; find one that cannot before the long
// search rather than after it.
void check_list_file_names(const std::vector<std::string>& items) {
  for (const auto& item : items) require_listable(item);
}

}  // namespace qm
