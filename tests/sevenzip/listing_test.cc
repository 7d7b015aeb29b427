/*
 * Checks how a technical listing, blocks of "name = value" lines parted by blank lines, becomes a
 * vector of entries in listing order. One test reads a long literal with a folder, an empty file,
 * a link and a big file; the other covers CRLF line ends and text without entries.
 */
#include "sevenzip/listing.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Entries begin after the long dashed rule; the short "--" only opens the archive's own block. The
// lines "CRC = " end in a blank that belongs to the separator, so an editor must not strip it.
const char* const listing = R"(
7-Zip (z) 26.02 (x64) : Copyright (c) 1999-2026 Igor Pavlov : 2026-06-25

Listing archive: t.7z

--
Path = t.7z
Type = 7z
Physical Size = 185

----------
Path = a
Size = 0
Packed Size = 0
Modified = 2026-12-12 22:43:58.8548615
Attributes = D drwxr-xr-x
CRC = 
Encrypted = -

Path = a/empty.txt
Size = 0
Packed Size = 0
Modified = 2026-12-12 22:43:59.0000000
Attributes = A -rw-r--r--
CRC = 

Path = lnk
Size = 5
Modified = 2026-12-12 22:44:29.3628625
Attributes = A lrwxrwxrwx
CRC = 619914B2

Path = a/with = sign.txt
Size = 4294967301
Modified = 2026-12-12 22:44:29.3628625
Attributes = A -rw-r--r--
CRC = 46EA081F
)";

TEST(TechnicalListing, ReadsFoldersEmptyFilesLinksAndBigSizes) {
  const auto entries = parse_technical_listing(listing);
  ASSERT_EQ(entries.size(), 4u);  // the archive's own block is not an entry
  EXPECT_EQ(entries[0].path, "a");
  // Size 0 and an empty CRC fit the folder and the empty file alike; only the attributes, "D"
  // against "A", tell them apart. The link also has "A" and shows only by the "l" of its mode.
  EXPECT_TRUE(entries[0].folder);
  EXPECT_EQ(entries[0].crc, "");
  EXPECT_EQ(entries[1].path, "a/empty.txt");
  EXPECT_FALSE(entries[1].folder);
  EXPECT_EQ(entries[1].size, 0u);
  EXPECT_TRUE(entries[2].link);
  EXPECT_FALSE(entries[2].folder);
  EXPECT_EQ(entries[2].crc, "619914B2");
  EXPECT_EQ(entries[3].path, "a/with = sign.txt");  // only the first " = " splits
  // This is 2^32 + 5, which a 32-bit size would cut down to 5.
  EXPECT_EQ(entries[3].size, 4294967301u);
  EXPECT_EQ(entries[3].modified, "2026-12-12 22:44:29.3628625");
  EXPECT_EQ(entries[3].fields.at("Attributes"), "A -rw-r--r--");
}

TEST(TechnicalListing, HandlesWindowsLineEndsAndAnEmptyArchive) {
  const auto entries = parse_technical_listing("----------\r\nPath = x\r\nSize = 3\r\nCRC = AB\r\n\r\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "x");
  EXPECT_EQ(entries[0].crc, "AB");
  // Without the dashed rule there are no entries, even though a Path line is present.
  EXPECT_TRUE(parse_technical_listing("Path = t.7z\nType = 7z\n").empty());
}

}  // namespace
}  // namespace qm
