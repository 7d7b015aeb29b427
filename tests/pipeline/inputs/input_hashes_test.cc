#include <gtest/gtest.h>

#include "pipeline/inputs/input.h"

namespace qm {
namespace {

TEST(InputHashes, TheDataSumCountsFilesAndLinksButNotFoldersOrHardLinks) {
  // A tar of "a" ("hello\n"), a link "sl" to "a", a hard link "hl" to "a", an empty file and a
  // folder: 7-Zip's "t -scrcCRC32" gives 1EF1EE63-00000001 for it.
  const auto entries = parse_technical_listing(
      "----------\n"
      "Path = a\nSize = 6\nCRC = 363A3020\n\n"
      "Path = sl\nSize = 1\nCRC = E8B7BE43\nMode = lrwxrwxrwx\nSymbolic Link = a\n\n"
      "Path = hl\nSize = 0\nHard Link = a\n\n"
      "Path = e\nSize = 0\nCRC = \n\n"
      "Path = d\nFolder = +\n\n");
  const std::set<std::string> hard_links = hard_link_paths(entries);
  EXPECT_EQ(hard_links, std::set<std::string>{"hl"});
  EXPECT_TRUE(lacks_any_hash(entries));
  std::vector<listing_entry> filled = entries;
  filled[2].crc = "363A3020";  // as the extracted hard link hashes
  filled[2].size = 6;
  EXPECT_EQ(data_crc_sum(filled, hard_links), 0x11EF1EE63u);
  EXPECT_EQ(data_crc_sum(filled, {}), 0x11EF1EE63u + 0x363A3020u);
}

}  // namespace
}  // namespace qm
