// On Windows the result holds the input's Windows attributes and times, field by field:
// hidden, system and read-only files and folders set in the file system and added by 7-Zip
// for Windows; attributes a file system may not hold (not content-indexed, normal, a
// read-only folder) either kept or named before the search; the work folder, read-only
// files and all, removed.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "base/archive_paths.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

namespace windows_fidelity_e2e {

std::map<std::string, listing_entry> by_path(const fs::path& archive) {
  std::map<std::string, listing_entry> entries;
  for (auto& entry : list_archive(archive)) entries.emplace(entry.path, std::move(entry));
  return entries;
}

// The count of "Not kept: the <what> of N entries" in the output, 0 when not named.
std::size_t named_count(const std::string& out, const std::string& what) {
  const std::string start = "Not kept: the " + what + " of ";
  const std::size_t at = out.find(start);
  return at == std::string::npos ? 0 : std::stoul(out.substr(at + start.size()));
}

TEST(WindowsFidelityEndToEnd, AttributesAndTimesOfArchivesMadeOnWindows) {
  REQUIRE_ARCHIVER();
  temp_folder work;
  const fs::path tree = work / "tree";
  write_file(tree / "hidden/inside.txt", "in a hidden folder\n");
  write_file(tree / "system.txt", "a system file\n");
  write_file(tree / "readonly.txt", "a read-only file\n");
  const std::vector<std::pair<std::string, DWORD>> set = {
      {"hidden", FILE_ATTRIBUTE_HIDDEN},
      {"system.txt", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
      {"readonly.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE}};
  for (const auto& [name, attributes] : set) ASSERT_TRUE(SetFileAttributesW((tree / name).c_str(), attributes)) << name;
  make_archive(work / "attrs.7z", tree, {"hidden", "system.txt", "readonly.txt"}, {"-mtc=on", "-mta=on"});
  SetFileAttributesW((tree / "readonly.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  // Attributes written into the archive itself: not every file system holds them.
  write_file(work / "more/unindexed.txt", "not content-indexed\n");
  write_file(work / "more/normal.txt", "no attribute at all\n");
  fs::create_directory(work / "more/rodir");
  make_windows_archive(work / "unheld.7z", work / "more", {"unindexed.txt", "normal.txt", "rodir"},
                       {{"unindexed.txt", 0x2020}, {"normal.txt", 0x80}, {"rodir", 0x11}});

  const auto input = by_path(work / "attrs.7z");
  ASSERT_EQ(input.size(), 4u);
  EXPECT_EQ(input.at("hidden").attributes, "HD");
  EXPECT_EQ(input.at("system.txt").attributes, "SA");
  EXPECT_EQ(input.at("readonly.txt").attributes, "RA");
  const program_output result = run_quillmark({"/fast", "/j2", "attrs", "unheld"}, work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out.find("Warning"), std::string::npos) << result.out;

  // Type, size, CRC, modification time and attributes as they were; a creation or access
  // time either kept or, where this system does not keep it, named and not stored.
  const auto rebuilt = by_path(work / "attrs (qlmk final best).7z");
  ASSERT_EQ(rebuilt.size(), input.size());
  const bool created_named = named_count(result.out, "creation times") == input.size();
  const bool accessed_named = named_count(result.out, "access times") == input.size();
  for (const auto& [path, wanted] : input) {
    const listing_entry& got = rebuilt.at(path);
    EXPECT_EQ(got.folder, wanted.folder) << path;
    EXPECT_EQ(got.size, wanted.size) << path;
    EXPECT_EQ(got.crc, wanted.crc) << path;
    EXPECT_EQ(got.modified, wanted.modified) << path;
    EXPECT_EQ(got.attributes, wanted.attributes) << path;
    EXPECT_EQ(got.created, created_named ? "" : wanted.created) << path;
    EXPECT_EQ(got.accessed, accessed_named ? "" : wanted.accessed) << path;
  }

  // Kept, or named: as many entries named as the result lists with other letters.
  const auto unheld = by_path(work / "unheld.7z");
  EXPECT_EQ(unheld.at("unindexed.txt").attributes, "AI");
  EXPECT_EQ(unheld.at("normal.txt").attributes, "N");
  EXPECT_EQ(unheld.at("rodir").attributes, "RD");
  const auto unheld_rebuilt = by_path(work / "unheld (qlmk final best).7z");
  ASSERT_EQ(unheld_rebuilt.size(), unheld.size());
  std::size_t changed = 0;
  for (const auto& [path, wanted] : unheld) {
    EXPECT_EQ(unheld_rebuilt.at(path).folder, wanted.folder) << path;
    EXPECT_EQ(unheld_rebuilt.at(path).crc, wanted.crc) << path;
    changed += unheld_rebuilt.at(path).attributes != wanted.attributes;
  }
  const std::size_t at = result.out.find("attributes of " + std::to_string(changed) + (changed == 1 ? " entry" : " entries") +
                                         ": the file system of the work folder does not keep them.\n");
  EXPECT_EQ(at != std::string::npos, changed > 0) << result.out;
  // The work folders, read-only files in them, are gone.
  EXPECT_EQ(folder_names(work.path()),
            (std::vector<std::string>{"attrs (qlmk final best).7z", "attrs.7z", "more", "tree",
                                      "unheld (qlmk final best).7z", "unheld.7z"}));
}

}  // namespace windows_fidelity_e2e
}  // namespace
}  // namespace qm
