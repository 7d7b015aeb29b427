#pragma once
// Every path of one archive's processing, derived from the name it was given by
// (without ".7z"). Archives lie beside the given archive; the work folder too.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

inline constexpr const char* archive_ext = ".7z";
inline constexpr const char* archive_type = "7z";

struct archive_paths {
  explicit archive_paths(std::string given_name);

  std::string name;                   // as named on the command line
  std::filesystem::path archive;      // the given archive, absolute
  std::filesystem::path work_folder;  // "<name>~", absolute

  // "<name> (qlmk <tag>).7z", absolute.
  std::filesystem::path result(std::string_view tag) const;
  std::filesystem::path test_archive() const { return result("test"); }
  std::filesystem::path backup_archive() const { return result("bkp"); }
  std::filesystem::path best_archive() const { return result("best"); }
  std::filesystem::path best2_archive() const { return result("best2"); }
  std::filesystem::path final_archive() const { return result("final best"); }
  std::filesystem::path failed_archive() const { return result("failed"); }

  // An item of the work folder, joined with the platform's separator.
  std::filesystem::path item(std::string_view relative) const;
  // "<n>.lst" in the work folder: 0 names the folders, 1.. the groups.
  std::filesystem::path list_file(std::uint32_t number) const;
};

// The UTF-8 text of a path, for argument lists and messages.
std::string path_text(const std::filesystem::path& path);
std::filesystem::path path_from_text(std::string_view text);

}  // namespace qm
