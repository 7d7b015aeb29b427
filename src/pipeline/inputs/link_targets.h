#pragma once
// The symbolic links of an input and where they lead. Names and targets inside an archive
// are outside input: every target is resolved inside the archive's own tree, through the
// archive's other links, before anything is extracted, and a link that leads out of it is
// refused by name. So no extraction writes through a link to a place outside the work folder.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/runner.h"
#include "sevenzip/listing.h"

namespace qm {

// Link path -> target, as stored.
using link_table = std::map<std::string, std::string>;

enum class link_end { inside, outside, loop };

// Where the link at `link` leads when its target is followed part by part from the link's
// folder, through the other links of the table, as a file system would: `outside` once it
// climbs above the top folder or meets an absolute target, `loop` when links lead round.
// A target that names nothing of the archive (a dangling link) is inside.
link_end resolve_link(const std::string& link, const link_table& links);

// Throws archive_error naming every link that leads outside the tree or round in a loop.
void check_link_table(const link_table& links);

// The targets of the links the listing shows: those it lists (a tar), the others read from
// the archive's stored data without extracting anything (a 7z or zip), checked against the
// listed sizes and CRCs.
link_table read_link_targets(runner& run, const std::string& archiver, const std::filesystem::path& archive,
                             const std::vector<listing_entry>& entries);

// The links in a folder's tree, as the items name them, read from the disk.
link_table links_on_disk(const std::filesystem::path& top, const std::vector<std::string>& items);

}  // namespace qm
