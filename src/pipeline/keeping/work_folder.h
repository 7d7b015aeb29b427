#pragma once
// The work folder (scratch folder) of one input's run. It carries a marker naming the archive and the
// process that made it, so that a run can take over the folder that an earlier run on the
// same archive left behind when it was killed, and never touches any other folder.
#include <string_view>

#include "base/archive_paths.h"
#include "output/console.h"
#include "sevenzip/listing.h"
#include <vector>

namespace qm {

// The marker's name inside the work folder; it begins with own_name_prefix.
inline constexpr const char* marker_name = ".qlmk-run";

bool is_own_item(std::string_view item);
// Throws archive_error when an archive holds a top-level name the program keeps for itself.
void check_own_names(const std::vector<listing_entry>& entries);

// When the work folder exists: removes it if its marker shows that a run on this archive
// on this machine left it and no longer runs, together with the scratch names beside the
// archive that the marker lists; throws archive_error otherwise (another run's folder, a
// live run's, a folder without a marker).
void take_over_leftover(const archive_paths& paths, console& out);

// Writes the marker into the work folder this run has just made, listing the names this
// run may create beside the archive. Throws archive_error when it cannot.
void write_marker(const archive_paths& paths, const std::vector<std::filesystem::path>& scratch);

}  // namespace qm
