#include "pipeline/inputs/input.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>

#include "base/archive_paths.h"
#include "sevenzip/archive_checks.h"
#include "base/errors.h"
#include "platform/file_utils.h"
#include "platform/folder_access.h"
#include "platform/path_conventions.h"
#include "base/text_format.h"
#include "pipeline/keeping/work_folder.h"
#include "search/record.h"
#include "sevenzip/list_file.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// "photos/" and "photos" name the same folder; the root keeps its separator.
std::string without_trailing_separators(std::string text) {
  while (text.size() > 1 && is_path_separator(text.back())) text.pop_back();
  return text;
}

// The folder itself, links and "." and ".." resolved; as far as it exists.
fs::path real_folder(const std::string& text) {
  std::error_code error;
  fs::path real = fs::weakly_canonical(path_from_text(text), error);
  if (error) real = fs::absolute(path_from_text(text)).lexically_normal();
  // "t/" and "t/." resolve to "t/" where the folder does not exist yet.
  if (!real.has_filename() && real.has_relative_path()) real = real.parent_path();
  return real;
}

// Whether `inner` is `outer` or lies somewhere below it, links resolved.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  std::error_code error;
  const fs::path inner_real = fs::weakly_canonical(inner, error);
  const fs::path outer_real = fs::weakly_canonical(outer, error);
  if (error) return false;
  return std::mismatch(outer_real.begin(), outer_real.end(), inner_real.begin(), inner_real.end()).first ==
         outer_real.end();
}

// What a path names that is neither a file nor a folder, or null.
const char* special_file_kind(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo:
      return "a pipe (FIFO)";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::block:
      return "a block device";
    case fs::file_type::character:
      return "a character device";
    case fs::file_type::unknown:
      return "neither a file nor a folder";
    default:
      return nullptr;
  }
}

bool lacks_hash(const listing_entry& entry) {
  if (entry.folder) return false;
  const auto hard_link = entry.fields.find("Hard Link");
  if (hard_link != entry.fields.end() && !hard_link->second.empty()) return true;  // listed with size 0
  return !entry.size || (entry.crc.empty() && *entry.size > 0);
}

}  // namespace

archive_paths input_paths(const input_source& source, const std::string& output_folder) {
  const fs::path output = path_from_text(output_folder);
  switch (source.kind) {
    case input_kind::seven_zip:
      return archive_paths(source.name, {}, output);
    case input_kind::other_archive:
      return archive_paths(source.name, path_from_text(source.name), false, output);
    case input_kind::folder: {
      // By its real path: ".", "..", "t/." or a link name no folder to write beside, and
      // every name the run writes would land inside the folder it searches.
      const fs::path folder = real_folder(without_trailing_separators(source.name));
      // Not "<folder> (qlmk final best).7z": that is the result of "<folder>.7z".
      return archive_paths(path_text(folder) + " (folder)", folder, true, output);
    }
  }
  return archive_paths(source.name, {}, output);
}

void check_input_exists(const archive_paths& paths, input_kind kind) {
  std::error_code error;
  // The status only: opening a pipe would wait for a writer that never comes.
  const fs::file_status status = fs::status(paths.archive, error);
  if (const char* special = special_file_kind(status.type())) {
    throw archive_error("\"" + path_text(paths.archive) + "\" is " + special + ", not an archive or a folder; it is not opened");
  }
  // An error other than "not found" (no permission) is for the later steps to tell.
  if (fs::exists(status) || (error && status.type() != fs::file_type::not_found)) return;
  if (kind != input_kind::seven_zip) throw archive_error("the input \"" + path_text(paths.archive) + "\" is missing");
  // A name that matched nothing was taken for a 7z archive given without its ".7z".
  fs::path given = paths.archive;
  given.replace_extension();
  throw archive_error("the input is missing: there is no archive \"" + path_text(paths.archive) +
                      "\" and no file or folder \"" + path_text(given) + "\"");
}

void check_output_folder(const archive_paths& paths, const run_settings& settings) {
  const fs::path folder = paths.output_folder();
  // What the run writes into a folder it searches would change that folder under it (beside
  // the input too, when the input is the root folder).
  const bool inside = paths.searched_in_place() && lies_within(folder, paths.work_folder);
  if (!settings.output_folder.empty()) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
      throw archive_error("the output folder \"" + path_text(folder) + "\" does not exist or is not a folder");
    }
    if (inside) {
      throw archive_error("the output folder \"" + path_text(folder) + "\" lies inside the folder being rebuilt");
    }
    if (const auto refusal = write_refusal(folder)) {
      throw archive_error("cannot write into the output folder \"" + path_text(folder) + "\": " + *refusal);
    }
    return;
  }
  if (inside) {
    throw archive_error("the folder \"" + path_text(paths.work_folder) +
                        "\" has no folder beside it to write into; name one outside it with /o<folder>");
  }
  if (const auto refusal = write_refusal(folder)) {
    throw archive_error("cannot write beside the input, into \"" + path_text(folder) + "\" (" + *refusal +
                        "); name a writable folder for the result and the work files with /o<folder>");
  }
}

void check_disk_space(const archive_paths& paths, const std::vector<listing_entry>& entries,
                      std::uint64_t input_size) {
  std::uint64_t needed = input_size * 2;
  for (const auto& entry : entries) {
    if (!entry.folder) needed += entry.size.value_or(0);
  }
  std::error_code error;
  const fs::space_info space = fs::space(paths.output_folder(), error);
  if (!error && space.available < needed) {
    throw archive_error(format_text("not enough disk space in \"%s\": %" PRIu64 " bytes needed, %" PRIu64
                                    " available",
                                    path_text(paths.output_folder()).c_str(), needed, static_cast<std::uint64_t>(space.available)));
  }
}

void require_no_scratch_folder(const archive_paths& paths, console& out) { take_over_leftover(paths, out); }

void create_scratch_folder(const archive_paths& paths, scratch_guard& guard) {
  std::error_code error;
  if (!fs::create_directory(paths.scratch_folder, error) || error) {
    throw archive_error("cannot create the work folder \"" + path_text(paths.scratch_folder) +
                        "\": " + (error ? error.message() : std::string("it already exists")));
  }
  // Private: it will hold the input's own modes, set-user-ID files among them.
  fs::permissions(paths.scratch_folder, fs::perms::owner_all, fs::perm_options::replace, error);
  guard.own_scratch_folder();
  write_marker(paths, guard.names());
}

std::uint64_t data_crc_sum(const std::vector<listing_entry>& entries, const std::set<std::string>& hard_links) {
  std::uint64_t sum = 0;
  for (const auto& entry : entries) {
    if (entry.folder || entry.crc.empty() || hard_links.count(entry.path)) continue;
    std::uint32_t crc = 0;
    std::from_chars(entry.crc.data(), entry.crc.data() + entry.crc.size(), crc, 16);
    sum += crc;
  }
  return sum;
}

std::set<std::string> hard_link_paths(const std::vector<listing_entry>& entries) {
  std::set<std::string> paths;
  for (const auto& entry : entries) {
    const auto hard_link = entry.fields.find("Hard Link");
    if (hard_link != entry.fields.end() && !hard_link->second.empty()) paths.insert(entry.path);
  }
  return paths;
}

bool lacks_any_hash(const std::vector<listing_entry>& entries) {
  return std::any_of(entries.begin(), entries.end(), lacks_hash);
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
    const auto hard_link = entry.fields.find("Hard Link");
    // The size is the listing's; a hard link is listed without one.
    if (entry.size && *entry.size != hash.size && (hard_link == entry.fields.end() || hard_link->second.empty())) {
      throw archive_error(format_text("\"%s\": the archive lists %" PRIu64 " bytes, its extraction holds %" PRIu64,
                                      entry.path.c_str(), *entry.size, hash.size));
    }
    entry.size = hash.size;
    entry.crc = hash.crc;
    entry.fields.erase("Hard Link");
  }
}

}  // namespace qm
