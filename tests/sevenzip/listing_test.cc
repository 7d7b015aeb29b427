#include "sevenzip/listing.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

const char* const technical_listing_text = R"(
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
  const auto entries = parse_technical_listing(technical_listing_text);
  ASSERT_EQ(entries.size(), 4u);  // the archive's own block is not an entry
  EXPECT_EQ(entries[0].path, "a");
  EXPECT_TRUE(entries[0].folder);
  EXPECT_EQ(entries[0].crc, "");
  EXPECT_EQ(entries[1].path, "a/empty.txt");
  EXPECT_FALSE(entries[1].folder);
  EXPECT_EQ(entries[1].size, 0u);
  EXPECT_TRUE(entries[2].link);
  EXPECT_FALSE(entries[2].folder);
  EXPECT_EQ(entries[2].crc, "619914B2");
  EXPECT_EQ(entries[3].path, "a/with = sign.txt");  // only the first " = " splits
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

TEST(TechnicalListing, TellsFoldersByTheFolderFieldOrTheDirectoryBitAndReadsModesAndTimes) {
  const auto entries = parse_technical_listing(
      "----------\n"
      "Path = rodir\nAttributes = RD dr-xr-xr-x\nModified = 2026-12-12 22:43:58.8548615\n"
      "Created = 2026-12-11 22:43:58.8548615\nAccessed = 2026-12-13 22:43:58.8548615\n\n"
      "Path = hidden\nAttributes = HD\n\n"
      "Path = system\nAttributes = SD\n\n"
      "Path = setuid\nAttributes = A -rwsr-Sr-T\n\n"
      "Path = zipped\nFolder = -\nAttributes =  -rw-rw-r--\n\n"
      "Path = zdir\nFolder = +\nAttributes = \n\n"
      "Path = tarred\nFolder = -\nMode = lrwxrwxrwx\nSymbolic Link = ../t\n\n");
  ASSERT_EQ(entries.size(), 7u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(entries[i].folder) << entries[i].path;
  EXPECT_EQ(entries[0].windows_letters, "RD");
  EXPECT_EQ(entries[0].mode, 040555u);
  EXPECT_EQ(entries[0].created, "2026-12-11 22:43:58.8548615");
  EXPECT_EQ(entries[0].accessed, "2026-12-13 22:43:58.8548615");
  EXPECT_EQ(entries[1].mode, std::nullopt);
  EXPECT_FALSE(entries[3].folder);
  EXPECT_EQ(entries[3].mode, 0100000u | 04000u | 02000u | 01000u | 0744u);
  EXPECT_FALSE(entries[4].folder);
  EXPECT_EQ(entries[4].windows_letters, "");
  EXPECT_EQ(entries[4].mode, 0100664u);
  EXPECT_TRUE(entries[5].folder);
  EXPECT_TRUE(entries[6].link);
  EXPECT_EQ(entries[6].link_target, "../t");
  EXPECT_EQ(entries[6].mode, 0120777u);
}

TEST(PlainListing, TellsFoldersWhereTheTechnicalListingCannot) {
  const std::string text =
      "                    D....            0            0  sp ace\n"
      "2027-01-04 09:59:42 D....            0            0  sp ace/in dir\r\n"
      "                    .....            0            0  sp ace/empty f\n"
      "2020-01-02 03:04:05 ....A            3               D.... not a folder\n";
  EXPECT_EQ(parse_plain_listing_folders(text), (std::set<std::string>{"sp ace", "sp ace/in dir"}));
  const auto untold = parse_technical_listing("----------\nPath = d\nSize = 0\nCRC = \n\n");
  EXPECT_TRUE(lacks_types(untold));
  EXPECT_FALSE(lacks_types(parse_technical_listing("----------\nPath = d\nAttributes = D\n\n")));
}

TEST(TechnicalListing, LettersFromAModeAreThoseSevenZipWritesOnUnix) {
  EXPECT_EQ(letters_from_mode(0100644), "A");
  EXPECT_EQ(letters_from_mode(0100444), "RA");
  EXPECT_EQ(letters_from_mode(040755), "D");
  EXPECT_EQ(letters_from_mode(040555), "RD");
  EXPECT_EQ(letters_from_mode(0120777), "A");
  EXPECT_EQ(parse_mode_text("-rw-r--r-x"), 0100645u);
  EXPECT_FALSE(parse_mode_text("-rw-r--r-"));
  EXPECT_FALSE(parse_mode_text("?rw-r--r--"));
}

TEST(TechnicalListing, TheSizeOfASetOfVolumes) {
  const char* const split_listing_text = R"(
--
Path = vol.7z.001
Type = Split
Physical Size = 20480
Volumes = 2
Total Physical Size = 30172
----
Path = vol.7z
Size = 30172
--
Path = vol.7z
Type = 7z
Physical Size = 30172

----------
Path = l
Size = 3
Modified = 2026-12-12 22:44:29
Mode = lrwxrwxrwx
Symbolic Link = a/b
Total Physical Size = 7
)";
  EXPECT_EQ(parse_volumes_size(split_listing_text), 30172u);
  EXPECT_EQ(parse_volumes_size(technical_listing_text), std::nullopt);  // one file, and an entry's field is no header
  EXPECT_EQ(parse_volumes_size("----------\nTotal Physical Size = 7\n"), std::nullopt);
  ASSERT_EQ(parse_technical_listing(split_listing_text).size(), 1u);
}

TEST(TechnicalListing, WindowsLettersGiveTheirAttributeBits) {
  EXPECT_EQ(windows_attribute_bits("RHSA"), 0x27u);
  EXPECT_EQ(windows_attribute_bits("HD"), 0x12u);
  EXPECT_EQ(windows_attribute_bits("AI"), 0x2020u);
  EXPECT_EQ(windows_attribute_bits("N"), 0x80u);
  EXPECT_EQ(windows_attribute_bits("AsLCOE"), 0x5E20u);
  EXPECT_EQ(windows_attribute_bits(""), 0u);
  EXPECT_FALSE(windows_attribute_bits("AX"));
}

}  // namespace
}  // namespace qm
