#pragma once
// An archive as input: a 7z archive or any other the archiver opens, extracted into the
// work folder.
#include <optional>

#include "pipeline/inputs/input.h"
#include "sevenzip/archiver_identity.h"

namespace qm {

// Before anything of an archive is extracted: gives its entries the names 7-Zip extracts them
// to, refuses by name what no rebuild from files can carry (listing_checks.h) and every link
// that leads outside the tree (link_targets.h), and notes the absolute names it stores
// relative. Writes nothing, so that a refusal leaves nothing behind.
void check_before_extraction(runner& run, const run_settings& settings, const std::filesystem::path& archive,
                             std::vector<listing_entry>& entries, console& out);

// Lists, checks and extracts an archive (7z or any other) into the work folder. The guard
// is set up once the input has passed the checks its listing allows (listing_checks.h,
// link_targets.h), so that an input refused there leaves nothing behind.
prepared_input prepare_archive_input(const archive_paths& paths, input_kind kind, const run_settings& settings,
                                     const archiver_identity& archiver, runner& run, console& out,
                                     std::optional<scratch_guard>& guard);

}  // namespace qm
