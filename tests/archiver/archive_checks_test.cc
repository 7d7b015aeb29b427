/*
 * Feeds one sample hash listing to parse_hash_output and checks the map it returns, keyed by file
 * name.
 */
#include "archiver/archive_checks.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(HashOutput, ReadsTheTableBetweenItsRules) {
  const std::string text =
      "\n7-Zip (z) 26.02 (x64)\n\nScanning\n3 files, 12 bytes (1 KiB)\n\n"
      "CRC32             Size  Name\r\n"
      "-------- -------------  ------------\r\n"
      "363A3020             6  a.txt\r\n"
      "00000000             0  empty\r\n"
      "4E05DF42             6   lead and trail \r\n"
      "DD3861A8 12345678901234567  sub/b c.txt\r\n"
      "                        sub/folder/\r\n"
      "-------- -------------  ------------\r\n"
      "D55E8982-00000001            17  \r\n"
      "\nCRC32  for data:              D55E8982-00000001\n";
  const auto table = parse_hash_output(text);
  // Four of five rows count: the folder row has no checksum or size, and the totals follow the
  // closing rule.
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table.at("a.txt").crc, "363A3020");
  EXPECT_EQ(table.at("a.txt").size, 6u);
  EXPECT_EQ(table.at("empty").crc, "");  // as a listing shows an empty file
  // Two blanks separate size and name; the third belongs to the name, as does the one before "\r".
  EXPECT_EQ(table.at(" lead and trail ").size, 6u);
  // Seventeen digits overrun the 13-character size column, so cutting at fixed offsets would break
  // both size and name.
  EXPECT_EQ(table.at("sub/b c.txt").size, 12345678901234567u);
  EXPECT_TRUE(parse_hash_output("no table at all\n").empty());
}

}  // namespace
}  // namespace qm
