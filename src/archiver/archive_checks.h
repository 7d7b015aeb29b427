#pragma once
// Asking the archiver about an archive: its technical listing, and whether it tests clean.
#include <filesystem>
#include <string>
#include <vector>

#include "archiver/listing.h"
#include "archiver/run.h"

namespace qm {

// The entries of an archive; throws archive_error with the archiver's message when it
// cannot be listed (not an archive, truncated, encrypted headers, ...).
std::vector<listing_entry> list_archive_entries(runner& run, const std::string& archiver,
                                                const std::filesystem::path& archive);
// Tests every entry of the archive; throws archive_error when the archiver reports an error.
void test_archive_integrity(runner& run, const std::string& archiver, const std::filesystem::path& archive);

}  // namespace qm
