// Archives as input: a 7z archive, any other archive the archiver opens, and a compressed
// tarball, whose outer layer holds one tar.
#include <algorithm>
#include <array>
#include <set>

#include "sevenzip/archive_checks.h"
#include "sevenzip/seven_zip_command.h"
#include "base/errors.h"
#include "platform/file_utils.h"
#include "trials/progress_run.h"
#include "platform/runner.h"
#include "platform/subprocess.h"
#include "base/text_format.h"
#include "trials/trial_engine.h"
#include "pipeline/inputs/entry_metadata.h"
#include "pipeline/inputs/list_tree.h"
#include "pipeline/inputs/archive_input.h"
#include "pipeline/inputs/link_targets.h"
#include "pipeline/inputs/listing_checks.h"
#include "pipeline/keeping/work_folder.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

constexpr const char* extraction_label = "Extracting archive . . .";
constexpr std::int64_t nanoseconds_per_second = 1000000000;

// Formats that compress one stream: the single entry they hold may be a tar.
bool is_stream_format(const std::string& type) {
  static constexpr std::array<const char*, 8> formats = {"gzip", "bzip2", "xz", "zstd", "lzma", "lzma86", "Z", "lzip"};
  return std::any_of(formats.begin(), formats.end(), [&](const char* format) { return type == format; });
}

bool ends_with_lower(std::string text, std::string_view suffix) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether a one-stream archive is meant to hold a tar: by its inner name or its own.
bool names_a_tarball(const std::string& inner, const std::string& outer) {
  if (ends_with_lower(inner, ".tar")) return true;
  for (const char* ext : {".tgz", ".taz", ".tbz", ".tbz2", ".tb2", ".txz", ".tlz", ".tzst", ".tar.gz", ".tar.bz2",
                          ".tar.xz", ".tar.zst", ".tar.lzma", ".tar.z", ".tar.lz"}) {
    if (ends_with_lower(outer, ext)) return true;
  }
  return false;
}

// How closely the result's times must agree with the input's: to what the format keeps.
std::int64_t time_precision(const std::string& type, const std::vector<listing_entry>& entries) {
  if (type == "7z") return 0;  // both listings come from 7z archives: compared as listed
  if (type == "zip") return 2 * nanoseconds_per_second;
  std::size_t digits = 0;
  for (const auto& entry : entries) {
    if (entry.modified.size() > 20) digits = std::max(digits, entry.modified.size() - 20);
  }
  std::int64_t precision = nanoseconds_per_second;
  for (std::size_t i = 0; i < digits && precision > 1; ++i) precision /= 10;
  return precision;
}

// Into the form a 7z listing has: a zip lists the CRC of an empty file as 00000000, a 7z none.
void normalize_entries(std::vector<listing_entry>& entries) {
  for (auto& entry : entries) {
    if (entry.size == 0u && entry.crc == "00000000") entry.crc.clear();
  }
}

void extract(const fs::path& archive, const fs::path& folder, const run_settings& settings,
             const archiver_identity& archiver, runner& run, console& out, const std::string& what) {
  // Every link target was resolved inside the tree first: 7-Zip's own refusal of links it
  // cannot prove harmless is lifted.
  const run_request request =
      extraction_command(settings.archiver_path, archive, folder, archiver.takes_snld20());
  check_run(run_with_progress(run, out, request, extraction_label), what);
}

// The outer layer is extracted; when its one file is a tar, that tar is moved out of the
// work folder, extracted in turn and removed. Returns the listing to verify against.
archive_listing unpack_inner_tar(const archive_paths& paths, const archive_listing& outer, const run_settings& settings,
                                 const archiver_identity& archiver, runner& run, console& out) {
  std::vector<std::string> extracted;
  list_tree(paths.work_folder, extracted);
  std::erase_if(extracted, [](const std::string& item) { return is_own_item(item); });
  if (extracted.size() != 1 || is_folder(paths.item(extracted.front()))) return outer;
  const fs::path inner = paths.item(extracted.front());
  archive_listing listing;
  try {
    listing = list_archive_contents(run, settings.archiver_path, inner);
  } catch (const archive_error& error) {
    if (!names_a_tarball(extracted.front(), paths.name)) return outer;  // one compressed file, kept as it is
    throw archive_error(std::string("the tar inside is damaged: ") + error.what());
  }
  if (listing.type != "tar") {
    if (!names_a_tarball(extracted.front(), paths.name)) return outer;
    throw archive_error("the file inside is not a tar but " + (listing.type.empty() ? "unknown" : listing.type));
  }
  if (!rename_replacing(inner, paths.inner_archive())) {
    throw archive_error("cannot move the inner tar to \"" + path_text(paths.inner_archive()) + "\"");
  }
  check_before_extraction(run, settings, paths.inner_archive(), listing.entries, out);
  check_disk_space(paths, listing.entries, 0);
  extract(paths.inner_archive(), paths.work_folder, settings, archiver, run, out, "extracting the inner tar failed");
  return listing;  // the inner tar stays until the extraction is checked against it
}

// A listing without CRCs (a tar's) gets those of the extracted files, which are first held
// against the archive itself: the sum of their CRCs must be the sum the archiver computes
// from the archive's own data.
void check_extracted_data(const archive_paths& paths, const run_settings& settings, runner& run,
                          std::vector<listing_entry>& entries) {
  const bool inner = exists_no_follow(paths.inner_archive());
  const fs::path extracted = inner ? paths.inner_archive() : paths.archive;
  if (lacks_any_hash(entries)) {
    const std::set<std::string> hard_links = hard_link_paths(entries);
    fill_missing_hashes(paths, settings, run, entries);
    if (data_crc_sum(entries, hard_links) != archive_data_crc_sum(run, settings.archiver_path, extracted)) {
      throw archive_error("the extracted files differ from the data of the archive: their CRCs do not add up to "
                          "those the archiver computes from it");
    }
  }
  if (inner) remove_file(paths.inner_archive());
}

}  // namespace

// Before anything of the archive is extracted: its names as 7-Zip extracts them, and what no
// rebuild from files can carry refused by name; every link target read and resolved inside
// the archive's tree. Nothing written yet, so a refusal leaves nothing behind.
void check_before_extraction(runner& run, const run_settings& settings, const fs::path& archive,
                             std::vector<listing_entry>& entries, console& out) {
  const std::vector<listing_entry> as_listed = entries;  // the names the archive answers to
  const std::vector<renamed_entry> renamed = canonical_names(entries);
  check_own_names(entries);
  check_listed_entries(entries);
  // Read once nothing lies below a link, so that a link's name selects the link alone.
  link_table links;
  for (const auto& [link, target] : read_link_targets(run, settings.archiver_path, archive, as_listed)) {
    links[canonical_name(link)] = target;
  }
  check_link_table(links);
  const std::string note = renamed_entries_note(renamed);
  if (!note.empty()) out.print_warning(note);
}

prepared_input prepare_archive_input(const archive_paths& paths, input_kind kind, const run_settings& settings,
                                     const archiver_identity& archiver, runner& run, console& out,
                                     std::optional<scratch_guard>& guard) {
  prepared_input input;
  if (is_folder(paths.archive)) throw archive_error("\"" + path_text(paths.archive) + "\" is a folder, not an archive");
  const auto input_size = status_size(paths.archive);
  if (!input_size) fatal_size_failure("Cannot open \"" + path_text(paths.archive) + "\".\n");
  require_no_scratch_folder(paths, out);
  archive_listing listing = list_archive_typed(run, settings.archiver_path, paths.archive);
  // The first of a set of volumes stands for the whole set.
  input.input_size = std::max(*input_size, listing.volumes_size.value_or(0));
  check_before_extraction(run, settings, paths.archive, listing.entries, out);
  check_disk_space(paths, listing.entries, input.input_size);

  guard.emplace(paths, settings.jobs);
  create_scratch_folder(paths, *guard);
  extract(paths.archive, paths.work_folder, settings, archiver, run, out, "extraction failed");
  if (kind != input_kind::seven_zip) {
    if (is_stream_format(listing.type)) listing = unpack_inner_tar(paths, listing, settings, archiver, run, out);
    normalize_entries(listing.entries);
    check_extracted_data(paths, settings, run, listing.entries);
  }
  input.rules.time_precision_ns = kind == input_kind::seven_zip ? 0 : time_precision(listing.type, listing.entries);
  input.rules.carried = metadata_this_system_carries();
  const stored_fields listed = fields_to_store(listing.entries, input.rules.carried);
  if (listed.created || listed.accessed) probe_kept_times(input.rules.carried, paths.scratch_folder);
  input.rules.stored = fields_to_store(listing.entries, input.rules.carried);
  input.rules.attributes_not_held = restore_metadata(paths, listing.entries, input.rules.carried);
  input.not_kept = metadata_not_kept(listing.entries, input.rules.carried, input.rules.stored,
                                     input.rules.attributes_not_held.size());
  input.expected = std::move(listing.entries);
  list_tree(paths.work_folder, input.items);
  // A folder the archive never listed (it holds "d/f", no "d") is no entry of the result.
  std::set<std::string> listed_folders;
  for (const auto& entry : input.expected) {
    if (entry.folder) listed_folders.insert(entry.path);
  }
  std::erase_if(input.items, [&](const std::string& item) {
    return is_own_item(item) || (is_folder(paths.item(item)) && !listed_folders.count(item));
  });
  return input;
}

}  // namespace qm
