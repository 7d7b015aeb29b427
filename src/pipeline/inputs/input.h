#pragma once
// The kinds of input the program rebuilds, and for each: where its files come from, where
// the work and the results go, and the listing the result is verified against.
//   7z archive        "<name>.7z" given as "<name>": extracted into "<name>~", verified
//                     against its own listing. Results "<name> (qlmk final best).7z".
//   other archive     any other file the archiver opens ("photos.zip", "photos.tar"):
//                     extracted into "photos.zip~"; results keep the extension,
//                     "photos.zip (qlmk final best).7z". A compressed tarball is unpacked
//                     layer by layer and verified against the tar's listing.
//   folder            searched where it is, never written to; the list files go to
//                     "photos (folder)~", results are "photos (folder) (qlmk final best).7z".
// Sizes and CRCs a listing lacks (tar, folders) are computed once by the archiver.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/archive_paths.h"
#include "output/console.h"
#include "platform/entry_status.h"
#include "sevenzip/listing.h"
#include "platform/runner.h"
#include "pipeline/checks/verification.h"
#include "pipeline/keeping/scratch_guard.h"
#include "pipeline/road/run_settings.h"

namespace qm {

enum class input_kind { seven_zip, other_archive, folder };

struct input_source {
  input_kind kind = input_kind::seven_zip;
  std::string name;  // as given; a 7z archive without its ".7z"
};

// output_folder: "/o#", empty for beside the input.
archive_paths input_paths(const input_source& source, const std::string& output_folder = {});

struct prepared_input {
  std::uint64_t input_size = 0;
  std::vector<std::string> items;       // what to pack, relative to the work folder
  std::vector<listing_entry> expected;  // the input's description: what the result must hold
  comparison_rules rules;               // how the result is held against it
  std::vector<std::string> not_kept;    // what of it this system cannot carry, named before the search
  std::vector<std::string> skipped;     // entries left out: devices, pipes, sockets
  std::vector<std::pair<std::string, entry_status>> snapshot;  // a folder's entries as they were
};

// Throws archive_error when the input is not there (any more), before anything else is
// said of it, and when it is a pipe, a device or a socket, which is never opened.
void check_input_exists(const archive_paths& paths, input_kind kind);

// Throws archive_error when the run cannot write where it must: the output folder named
// by "/o#" is missing or not writable, or, without "/o#", the input's own folder is not
// writable (a read-only disc or share); the message then names "/o#".
void check_output_folder(const archive_paths& paths, const run_settings& settings);

// Shared steps of the kinds.
void check_disk_space(const archive_paths& paths, const std::vector<listing_entry>& entries,
                      std::uint64_t input_size);
// An existing work folder may be the user's: it is never used, merged or removed, unless
// its marker shows that a run on this input left it and has died (then it is removed).
void require_no_scratch_folder(const archive_paths& paths, console& out);
void create_scratch_folder(const archive_paths& paths, scratch_guard& guard);
// Gives every file entry that lacks its size or CRC (a tar, a folder, a hard link) the
// ones the archiver computes from the file in the work folder.
// The listed sizes stay; a file whose extraction holds another size throws archive_error.
void fill_missing_hashes(const archive_paths& paths, const run_settings& settings, runner& run,
                         std::vector<listing_entry>& entries);
// Whether any file entry lacks its size or CRC.
bool lacks_any_hash(const std::vector<listing_entry>& entries);
// The entries that are hard links (a tar's "Hard Link"), which hold no data of their own.
std::set<std::string> hard_link_paths(const std::vector<listing_entry>& entries);
// The sum of the entries' CRC-32s as the archiver sums an archive's data
// (archive_data_crc_sum): folders and hard links count nothing.
std::uint64_t data_crc_sum(const std::vector<listing_entry>& entries, const std::set<std::string>& hard_links);

}  // namespace qm
