/*
 * Builds the paths of one archive's processing from its name, as absolute paths fixed against the
 * current folder at the time of the call. The two constructors decide where the work and scratch
 * folders lie, and the other methods append to those folders or to the name.
 */
#include "archiver/archive_paths.h"

namespace qm {
namespace fs = std::filesystem;

std::string path_text(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path path_from_text(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

// The later members read the member name, since given_name has been moved from; name must
// therefore stay declared first. "a" gives "a.7z" and "a~".
archive_paths::archive_paths(std::string given_name)
    : name(std::move(given_name)),
      archive(fs::absolute(path_from_text(name + archive_ext))),
      work_folder(fs::absolute(path_from_text(name + "~"))),
      scratch_folder(work_folder) {}

// Here the archive and the files folder are given, and name serves only the scratch folder and the
// derived files.
archive_paths::archive_paths(std::string given_name, const fs::path& input, const fs::path& files_folder)
    : name(std::move(given_name)),
      archive(fs::absolute(input)),
      work_folder(fs::absolute(files_folder)),
      scratch_folder(fs::absolute(path_from_text(name + "~"))) {}

fs::path archive_paths::result(std::string_view tag) const {
  return fs::absolute(path_from_text(name + " (qlmk " + std::string(tag) + ")" + archive_ext));
}

fs::path archive_paths::inner_archive() const { return fs::absolute(path_from_text(name + " (qlmk inner).tar")); }

fs::path archive_paths::hash_list() const { return fs::absolute(path_from_text(name + " (qlmk hash).lst")); }

fs::path archive_paths::item(std::string_view relative) const {
  fs::path path = work_folder / path_from_text(relative);
  return path.make_preferred();  // "sub/f.txt" in the list becomes "sub\f.txt" on Windows
}

fs::path archive_paths::list_file(std::uint32_t number) const {
  return scratch_folder / (std::to_string(number) + ".lst");
}

// The short form resolves only when the archiver runs in the scratch folder; a search in place
// passes the full path instead.
std::string archive_paths::list_argument(std::uint32_t number) const {
  if (!searched_in_place()) return "@" + std::to_string(number) + ".lst";
  return "@" + path_text(list_file(number));
}

}  // namespace qm
