/*
 * Prepares an input for its run: derives its paths from its kind, checks that the disk has room,
 * makes the work folder and completes the listing. require_no_scratch_folder has to come before
 * create_scratch_folder, which fails on a folder that is still there. fill_missing_hashes changes
 * the entries in place, so whatever reads them afterwards finds a size and CRC where the listing
 * had none.
 */
#include "cli/input.h"

#include <cinttypes>

#include "archiver/archive_checks.h"
#include "archiver/errors.h"
#include "archiver/file_utils.h"
#include "archiver/text_format.h"
#include "cli/work_folder.h"
#include "search/record.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// "photos/" and "photos" name the same folder; the root keeps its separator.
std::string without_trailing_separators(std::string text) {
  const auto separator = [](char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
  };
  while (text.size() > 1 && separator(text.back())) text.pop_back();
  return text;
}

// A file needs hashing when its size is unknown or when it has bytes but no CRC; an empty file
// without a CRC is complete.
bool lacks_hash(const listing_entry& entry) {
  if (entry.folder) return false;
  const auto hard_link = entry.fields.find("Hard Link");
  if (hard_link != entry.fields.end() && !hard_link->second.empty()) return true;  // listed with size 0
  return !entry.size || (entry.crc.empty() && *entry.size > 0);
}

}  // namespace

archive_paths input_paths(const input_source& source) {
  switch (source.kind) {
    case input_kind::seven_zip:
      return archive_paths(source.name);
    case input_kind::other_archive:
      return archive_paths(source.name, path_from_text(source.name), path_from_text(source.name + "~"));
    case input_kind::folder: {
      const std::string folder = without_trailing_separators(source.name);
      // Not "<folder> (qlmk final best).7z": that is the result of "<folder>.7z".
      return archive_paths(folder + " (folder)", path_from_text(folder), path_from_text(folder));
    }
  }
  return archive_paths(source.name);
}

void check_disk_space(const archive_paths& paths, const std::vector<listing_entry>& entries,
                      std::uint64_t input_size) {
  // Twice the input plus everything unpacked: an input of 100 bytes holding files of 300 needs
  // 500. An entry without a size counts as 0.
  std::uint64_t needed = input_size * 2;
  for (const auto& entry : entries) {
    if (!entry.folder) needed += entry.size.value_or(0);
  }
  std::error_code error;
  const fs::space_info space = fs::space(paths.archive.parent_path(), error);
  // When the free space cannot be read, the check is passed over rather than failing the input.
  if (!error && space.available < needed) {
    throw archive_error(format_text("not enough disk space beside the archive: %" PRIu64 " bytes needed, %" PRIu64
                                    " available",
                                    needed, static_cast<std::uint64_t>(space.available)));
  }
}

void require_no_scratch_folder(const archive_paths& paths, console& out) { take_over_leftover(paths, out); }

void create_scratch_folder(const archive_paths& paths, scratch_guard& guard) {
  std::error_code error;
  // create_directory returns false without an error when the folder exists, hence the double test
  // and the second message.
  if (!fs::create_directory(paths.scratch_folder, error) || error) {
    throw archive_error("cannot create the work folder \"" + path_text(paths.scratch_folder) +
                        "\": " + (error ? error.message() : std::string("it already exists")));
  }
  // Only after the folder was made here: claimed earlier, a failure above would let the guard
  // delete a folder this run did not make.
  guard.own_scratch_folder();
  write_marker(paths, guard.names());
}

void fill_missing_hashes(const archive_paths& paths, const run_settings& settings, runner& run,
                         std::vector<listing_entry>& entries) {
  std::vector<std::string> files;
  for (const auto& entry : entries) {
    if (lacks_hash(entry)) files.push_back(entry.path);
  }
  if (files.empty()) return;
  remove_file(paths.hash_list());
  for (const auto& file : files) append_list_line(paths.hash_list(), file);
  const auto hashes = hash_files(run, settings.archiver_path, paths.work_folder, files, paths.hash_list());
  remove_file(paths.hash_list());
  for (auto& entry : entries) {
    if (!lacks_hash(entry)) continue;
    const file_hash& hash = hashes.at(entry.path);
    entry.size = hash.size;
    entry.crc = hash.crc;
    // With the link field left in place, lacks_hash would go on reporting this entry as
    // incomplete.
    entry.fields.erase("Hard Link");
  }
}

}  // namespace qm
