/*
 * Turns an input's name into the absolute paths of everything its run reads or writes. Both
 * constructors fix output_base first, and written() appends a suffix to it, so results, records
 * and the scratch folder share one stem in one folder. item() builds on the work folder and
 * list_file() on the scratch folder; the two are the same unless the input is searched in place.
 * The paths are composed without creating anything, and all_records_files alone lists a folder.
 */
#include "base/archive_paths.h"

#include <algorithm>

namespace qm {
namespace fs = std::filesystem;

std::string path_text(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path path_from_text(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

namespace {

constexpr std::string_view records_head = " (qlmk records";
constexpr std::string_view records_tail = ").jsonl";

// The name as given, or its last part in the output folder.
fs::path written_base(const std::string& name, const fs::path& output_folder) {
  if (output_folder.empty()) return fs::absolute(path_from_text(name));
  // Just the last part is kept, so "a/photos" and "b/photos" get the same base in one output
  // folder.
  return fs::absolute(output_folder) / path_from_text(name).filename();
}

}  // namespace

// Relies on the order in which the members are declared: written() reads output_base, so that must
// be set before work_folder. The initialisers read the members name and tag, since the parameters
// have been moved from by then.
archive_paths::archive_paths(std::string given_name, std::string run_tag, const fs::path& output_folder)
    : name(std::move(given_name)),
      tag(std::move(run_tag)),
      output_base(written_base(name, output_folder)),
      archive(fs::absolute(path_from_text(name + archive_ext))),
      work_folder(written("~" + (tag.empty() ? "" : " (" + tag + ")"))),
      scratch_folder(work_folder) {}

archive_paths::archive_paths(std::string given_name, const fs::path& input, bool search_in_place,
                             const fs::path& output_folder)
    : name(std::move(given_name)),
      output_base(written_base(name, output_folder)),
      archive(fs::absolute(input)),
      work_folder(search_in_place ? archive : written("~")),
      scratch_folder(written("~")) {}

fs::path archive_paths::written(std::string_view suffix) const {
  fs::path path = output_base;
  // "+=" joins without a separator; "/" would make the suffix a child of output_base.
  path += path_from_text(suffix);
  return path;
}

fs::path archive_paths::tagged_archive(std::string_view kind) const {
  const std::string suffix = tag.empty() ? "" : ", " + tag;
  return written(" (qlmk " + std::string(kind) + suffix + ")" + archive_ext);
}

fs::path archive_paths::records_file() const {
  const std::string suffix = tag.empty() ? "" : ", " + tag;
  return written(std::string(records_head) + suffix + std::string(records_tail));
}

fs::path archive_paths::records_rewrite_file() const {
  // The middle " new" does not begin with ", ", so all_records_files leaves this file out.
  return written(std::string(records_head) + " new" + std::string(records_tail));
}

std::vector<fs::path> archive_paths::all_records_files() const {
  const std::string stem = path_text(output_base.filename());
  const std::string head = stem + std::string(records_head);
  std::vector<fs::path> files;
  std::error_code error;
  // A folder that cannot be read ends the loop through the error code, and what was found so far
  // is returned.
  for (fs::directory_iterator it(records_file().parent_path(), error), end; !error && it != end; it.increment(error)) {
    const std::string file_name = path_text(it->path().filename());
    // The length test keeps the subtraction for the middle below from wrapping around.
    if (file_name.size() < head.size() + records_tail.size() || !file_name.starts_with(head) ||
        !file_name.ends_with(records_tail)) {
      continue;
    }
    const std::string_view middle =
        std::string_view(file_name).substr(head.size(), file_name.size() - head.size() - records_tail.size());
    // For "photos", "photos (qlmk records, 2).jsonl" leaves ", 2" and is taken; the untagged file
    // leaves nothing and is taken too.
    if (middle.empty() || middle.starts_with(", ")) files.push_back(it->path());
  }
  // Directory order is unspecified; sorting gives the same order on each call.
  std::sort(files.begin(), files.end());
  return files;
}

fs::path archive_paths::inner_archive() const { return written(" (qlmk inner).tar"); }

fs::path archive_paths::hash_list() const { return written(" (qlmk hash).lst"); }

fs::path archive_paths::item(std::string_view relative) const {
  fs::path path = work_folder / path_from_text(relative);
  return path.make_preferred();  // "sub/f.txt" in the list becomes "sub\f.txt" on Windows
}

fs::path archive_paths::list_file(std::uint32_t number) const {
  return scratch_folder / (std::string(own_name_prefix) + std::to_string(number) + ".lst");
}

std::string archive_paths::list_argument(std::uint32_t number) const {
  if (!searched_in_place()) return "@" + path_text(list_file(number).filename());
  return "@" + path_text(list_file(number));
}

}  // namespace qm
