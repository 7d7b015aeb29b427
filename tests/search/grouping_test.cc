#include "search/grouping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <climits>
#include <map>

#include "base/archive_paths.h"
#include "base/errors.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// One archive's grouping, without any archiver run.
struct grouping {
  explicit grouping(const fs::path& folder, const std::string& name, std::int32_t level_)
      : paths(path_text(folder / name)), level(level_) {
    fs::create_directories(paths.work_folder);
  }
  std::uint32_t place(const param_record& record, const std::string& item) {
    assign_group(table, record, item, level, paths);
    // The list that now ends with the item is its group's.
    for (const auto& entry : table.entries) {
      const std::string text = "\n" + read_file(paths.list_file(entry->list_number));
      const std::string line = "\n" + item + "\n";
      if (text.size() >= line.size() && text.compare(text.size() - line.size(), line.size(), line) == 0) {
        return entry->list_number;
      }
    }
    return 0;
  }

  archive_paths paths;
  std::int32_t level;
  group_table table;
};

param_record make(std::uint8_t f, std::uint8_t d, std::uint8_t c, std::uint8_t lc, std::uint8_t lp, std::uint8_t pb) {
  return param_record{f, d, c, lc, lp, pb};
}

TEST(Levels, ComparedBytesStayWithinTheRecord) {
  EXPECT_EQ(compared_bytes(0), 6u);
  EXPECT_EQ(compared_bytes(3), 3u);
  EXPECT_EQ(compared_bytes(6), 0u);
  EXPECT_EQ(compared_bytes(-5), 6u);
  EXPECT_EQ(compared_bytes(99), 0u);
  EXPECT_EQ(compared_bytes(INT32_MIN), 6u);
}

TEST(Grouping, EachLevelComparesItsLeadingBytes) {
  const std::vector<param_record> records = {
      make(0, 0, 0, 3, 0, 2),  // a: LZMA2 at the defaults
      make(0, 0, 0, 3, 0, 4),  // b: differs in pb
      make(0, 0, 0, 3, 1, 2),  // c: differs in lp
      make(0, 0, 3, 0, 0, 0),  // d: Deflate
      make(2, 5, 0, 3, 0, 2),  // e: Delta 5
      make(2, 7, 0, 3, 0, 2),  // f: Delta 7
      make(1, 0, 4, 6, 0, 0),  // g: BCJ2 with PPMd
      make(0, 0, 0, 5, 0, 2),  // h: differs from a in lc
  };
  const std::map<std::int32_t, std::vector<std::uint32_t>> expected = {
      {-1, {1, 2, 3, 4, 5, 6, 7, 8}}, {0, {1, 2, 3, 4, 5, 6, 7, 8}}, {1, {1, 1, 2, 3, 4, 5, 6, 7}},
      {2, {1, 1, 1, 2, 3, 4, 5, 6}},  {3, {1, 1, 1, 2, 3, 4, 5, 1}}, {4, {1, 1, 1, 1, 2, 3, 4, 1}},
      {5, {1, 1, 1, 1, 2, 2, 3, 1}},  {6, {1, 1, 1, 1, 1, 1, 1, 1}}, {7, {1, 1, 1, 1, 1, 1, 1, 1}},
  };
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h"};
  for (const auto& [level, lists] : expected) {
    temp_folder folder;
    grouping archive(folder.path(), "pack", level);
    std::vector<std::uint32_t> placed;
    for (std::size_t i = 0; i < records.size(); ++i) placed.push_back(archive.place(records[i], names[i]));
    EXPECT_THAT(placed, ElementsAreArray(lists)) << "level " << level;
    // Groups are numbered 1.. in order of creation and keep their first member's record.
    const std::uint32_t groups = *std::max_element(lists.begin(), lists.end());
    ASSERT_EQ(archive.table.entries.size(), groups) << "level " << level;
    for (std::uint32_t n = 1; n <= groups; ++n) {
      const auto& entry = *archive.table.entries[n - 1];
      EXPECT_EQ(entry.list_number, n);
      const auto first = static_cast<std::size_t>(std::find(lists.begin(), lists.end(), n) - lists.begin());
      EXPECT_EQ(entry.record.bytes(), records[first].bytes());
      std::string members;
      for (std::size_t i = 0; i < lists.size(); ++i) {
        if (lists[i] == n) members += names[i] + "\n";
      }
      EXPECT_EQ(read_file(archive.paths.list_file(n)), members) << "level " << level << " list " << n;
    }
  }
}

TEST(Grouping, ListsAreNumberedFromOneForEveryArchiveAndAppendedTo) {
  temp_folder folder;
  grouping first(folder.path(), "first", 0);
  first.place(make(0, 0, 0, 3, 0, 2), "a");
  first.place(make(3, 0, 0, 3, 0, 2), "b");
  grouping second(folder.path(), "second", 0);
  write_file(second.paths.list_file(1), "left over\n");  // from an earlier run
  EXPECT_EQ(second.place(make(3, 0, 0, 3, 0, 2), "c"), 1u);
  EXPECT_EQ(second.place(make(3, 0, 0, 3, 0, 2), "d"), 1u);
  EXPECT_EQ(read_file(second.paths.list_file(1)), "left over\nc\nd\n");
  EXPECT_EQ(read_file(first.paths.list_file(2)), "b\n");
  EXPECT_FALSE(fs::exists(second.paths.list_file(2)));
}

TEST(Grouping, NamesTheArchiverCannotReadFromAListStopTheArchive) {
  temp_folder folder;
  grouping archive(folder.path(), "pack", 3);
  for (const std::string name :
       {"two\nlines", "carriage\rreturn", "not\xFFutf8", "overlong\xC0\xAF", "surrogate\xED\xA0\x80"}) {
    EXPECT_THROW(archive.place(make(0, 0, 0, 3, 0, 2), name), archive_error) << name;
  }
  EXPECT_EQ(archive.place(make(0, 0, 0, 3, 0, 2), "caf\xC3\xA9 \xF0\x9F\x8E\xB5"), 1u);
}

// What the archiver reads back from a list file: every tricky name lands in its own list once.
TEST(ListFiles, TheArchiverReadsEveryNameExactly) {
  REQUIRE_ARCHIVER();
  temp_folder folder;
  grouping archive(folder.path(), "pack", 0);
  // Group 1 holds the names that need care; group 2 the names they could turn into.
#ifdef _WIN32
  // Windows names hold no "*", quote or tab and cannot end with a blank. 7-Zip for Windows
  // stores a name that begins with a byte-order mark as "_marked" even when the name is given
  // on its command line, so that case cannot be asked of the list file there.
  const std::vector<std::string> tricky = {" both", "sub/ inner", "sub/[x]", "'single'"};
  const std::vector<std::string> plain = {"marked", "both", "inner", "sub/x", "single"};
#else
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<std::string> tricky = {bom + "marked", " both ", "a*b",   "\"quoted\"",  "\"lead",
                                           "trail\"",      "\ttab",  "tab\t", "sub/ inner ", "sub/[x]"};
  const std::vector<std::string> plain = {"marked", "both", "ab", "axb", "quoted", "tab", "inner", "sub/x"};
#endif
  fs::create_directories(archive.paths.work_folder / "sub");
  for (const auto& name : tricky) write_file(archive.paths.item(name), "t:" + name);
  for (const auto& name : plain) write_file(archive.paths.item(name), "p:" + name);
  for (const auto& name : tricky) archive.place(make(0, 0, 0, 3, 0, 2), name);
  for (const auto& name : plain) archive.place(make(0, 0, 3, 0, 0, 0), name);

  for (const auto& [list, names] : {std::pair{1, tricky}, std::pair{2, plain}}) {
    const fs::path result = folder / ("list" + std::to_string(list) + ".7z");
    const program_output added =
        run_7zz({"a", "-bso0", "-bsp0", "-scsUTF-8", "-spd", path_text(result),
                 archive.paths.list_argument(static_cast<std::uint32_t>(list))},
                archive.paths.work_folder);
    ASSERT_EQ(added.status, 0) << added.err;
    std::vector<std::string> listed;
    for (const auto& entry : list_archive(result)) listed.push_back(entry.path);
    std::vector<std::string> wanted = names;
    std::sort(listed.begin(), listed.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(listed, wanted) << "list " << list;
  }
}

}  // namespace
}  // namespace qm::testing
