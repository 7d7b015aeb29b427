#pragma once
// Asking the archiver about an archive: its technical listing, and whether it tests clean.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "sevenzip/listing.h"
#include "platform/runner.h"

namespace qm {

// 7-Zip's exit status when it cannot allocate the memory it needs.
inline constexpr int seven_zip_out_of_memory_status = 8;

// A run that ended without the archiver's own verdict: killed, never started, or lost by
// the system it was sent to. It says nothing about the archive it was reading, so a check
// that meets it must not judge the archive bad.
class run_incomplete_error : public archive_error {
 public:
  using archive_error::archive_error;
};

// The entries of an archive; throws archive_error with the archiver's message when it
// cannot be listed (not an archive, truncated, encrypted headers, ...).
std::vector<listing_entry> list_archive_entries(runner& run, const std::string& archiver,
                                                const std::filesystem::path& archive);
// The one check of a run whose failure stops the archive: throws interrupted_error on an
// interrupt, else archive_error "<what>: <the archiver's message>" (from its error output,
// else the errors its standard output reports, else its exit status).
// A run that did not finish (killed, never started, lost) throws run_incomplete_error.
void check_run(const run_result& result, const std::string& what, std::string_view output = {});

struct archive_listing {
  std::string type;  // the format the archiver opened it as
  std::vector<listing_entry> entries;
  std::optional<std::uint64_t> volumes_size;  // the first of a set of volumes: the whole set's size
};
// The same, with the archive's format.
archive_listing list_archive_contents(runner& run, const std::string& archiver, const std::filesystem::path& archive);
// The same, each entry's type told also where the archive stores no attributes (a second,
// plain listing then tells the folders).
archive_listing list_archive_typed(runner& run, const std::string& archiver, const std::filesystem::path& archive);
// Tests every entry of the archive; throws archive_error when the archiver reports an error.
void test_archive_integrity(runner& run, const std::string& archiver, const std::filesystem::path& archive);

struct file_hash {
  std::uint64_t size = 0;
  std::string crc;  // upper-case hex, as the archiver lists it; empty for an empty file
};
// Sizes and CRC-32s of the given files (paths relative to folder; links are hashed as the
// link text they hold, as an archive stores them), computed by the archiver from list_file,
// which names them. Throws archive_error when any cannot be read.
std::map<std::string, file_hash> hash_files(runner& run, const std::string& archiver, const std::filesystem::path& folder,
                                            const std::vector<std::string>& files,
                                            const std::filesystem::path& list_file);
// The sum of the CRC-32s of every entry's data as the archiver reads them from the archive
// itself ("t -scrcCRC32": "CRC32  for data: 1EF1EE63-00000001", the carry after the dash; a
// link's data is its target, a hard link has none). Throws archive_error when the test fails.
std::uint64_t archive_data_crc_sum(runner& run, const std::string& archiver, const std::filesystem::path& archive);
// That sum in the archiver's output; nothing when the output has none.
std::optional<std::uint64_t> parse_data_crc_sum(std::string_view text);

// The table of the archiver's "h" output: name (levels joined by "/") to size and CRC.
std::map<std::string, file_hash> parse_hash_output(std::string_view text);

}  // namespace qm
