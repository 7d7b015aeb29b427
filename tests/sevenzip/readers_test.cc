/*
 * Checks the two uses of the readers table: judging a finished archive by the method texts of its
 * entries, and asking whether a given target can decode a chain before it is written. The
 * parameterized cases compare the printed line of judge_readers, and a separate test looks at the
 * fields of its verdict. The last two tests put filter and codec ids to target_reads_chain for an
 * old 7-Zip, a newer one and libarchive.
 */
#include "sevenzip/readers.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

struct readers_case {
  const char* name;                  // of the case, in the test's name
  std::vector<std::string> methods;  // the Method texts of an archive's entries
  std::string line;
};

class ReadersTable : public ::testing::TestWithParam<readers_case> {};

// Compares the whole line, so the order of the reasons and the final line break count as well.
TEST_P(ReadersTable, NamesTheOldest7ZipAndWhetherLibarchiveReads) {
  EXPECT_EQ(opens_with_line(judge_readers(GetParam().methods)), GetParam().line);
}

// The highest release needed by any entry wins, whatever the order: RISCV asks for 24.03 and ARM64
// for 23.00, so 24.03 is printed. Reasons for libarchive follow the order of appearance and are
// named once, as the doubled Delta row shows. A missing lc counts as 3 and a missing lp as 0:
// "LZMA:17:lp2" makes 3 + 2 = 5 and is over the limit of 4, "LZMA:17:lc4" makes 4 and is not. One
// unknown method makes the whole answer "not known". The names become part of test names, so they
// must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadersTable,
    ::testing::Values(
        readers_case{"NoEntries", {}, "Opens with: 7-Zip 16.02 or later; libarchive 3.6\n"},
        readers_case{"PlainCodecs",
                     {"LZMA2:24", "PPMD:o32:mem31", "BZip2", "Deflate", "", "Copy"},
                     "Opens with: 7-Zip 16.02 or later; libarchive 3.6\n"},
        readers_case{"FiltersLibarchiveReads",
                     {"BCJ2 LZMA2:24 LZMA:20:lc0:lp2 LZMA:20:lc0:lp2", "Delta:4 LZMA2:18", "Delta:2 LZMA:17:lc4:pb0",
                      "ia64 lzma2:17", "BCJ BZip2", "BCJ2 PPMD:o6:mem24 LZMA:20:lc0:lp2 LZMA:20:lc0:lp2"},
                     "Opens with: 7-Zip 16.02 or later; libarchive 3.6\n"},
        // Libarchive reads these filters only in front of some codecs.
        readers_case{
            "FiltersLibarchiveReadsOnlyWithSomeCodecs",
            {"Delta:2 BZip2", "Delta:2 BZip2", "BCJ PPMD:o6:mem24", "SPARC LZMA:17:lc4:pb0"},
            "Opens with: 7-Zip 16.02 or later; not libarchive 3.6 (Delta with Bzip2, BCJ with PPMd, SPARC with "
            "LZMA)\n"},
        // Libarchive decodes one filter in front of a codec (BCJ2 with its streams is one).
        readers_case{"SeveralFiltersInOneChain",
                     {"PPC ARMT LZMA2:24k", "ARM SPARC BCJ LZMA2:24k", "BCJ2 LZMA2:24 LZMA:20:lc0:lp2 LZMA:20:lc0:lp2"},
                     "Opens with: 7-Zip 16.02 or later; not libarchive 3.6 (PPC + ARMT in one chain, ARM + SPARC + BCJ "
                     "in one chain)\n"},
        readers_case{"ArmWithDeflateAndArm64",
                     {"ARM Deflate", "ARM64 Deflate"},
                     "Opens with: 7-Zip 23.00 or later; not libarchive 3.6 (ARM with Deflate, ARM64)\n"},
        readers_case{
            "Arm64", {"LZMA2:18", "ARM64 LZMA2:18"}, "Opens with: 7-Zip 23.00 or later; not libarchive 3.6 (ARM64)\n"},
        readers_case{"Riscv",
                     {"RISCV LZMA2:18", "ARM64 LZMA2:18", "ARM64 PPMD:o6:mem24"},
                     "Opens with: 7-Zip 24.03 or later; not libarchive 3.6 (RISCV, ARM64)\n"},
        // The archiver leaves lc at 3 and lp at 0 out of the listing.
        readers_case{
            "LzmaLc5", {"LZMA:17:lc5"}, "Opens with: 7-Zip 16.02 or later; not libarchive 3.6 (LZMA lc+lp>4)\n"},
        readers_case{
            "LzmaLp2", {"LZMA:17:lp2"}, "Opens with: 7-Zip 16.02 or later; not libarchive 3.6 (LZMA lc+lp>4)\n"},
        readers_case{"LzmaLcPlusLpUpTo4",
                     {"LZMA:17:lc0:lp4", "LZMA:17:lc4"},
                     "Opens with: 7-Zip 16.02 or later; libarchive 3.6\n"},
        readers_case{"Lzma2Lc4", {"LZMA2:17:lc4"}, "Opens with: 7-Zip 16.02 or later; libarchive 3.6\n"},
        readers_case{"Deflate64", {"Deflate64"}, "Opens with: 7-Zip 16.02 or later; not libarchive 3.6 (Deflate64)\n"},
        readers_case{"UnknownMethod", {"ZSTD:3 LZMA2:18"}, "Opens with: not known (no reader facts for ZSTD)\n"}),
    [](const ::testing::TestParamInfo<readers_case>& param_info) { return std::string(param_info.param.name); });

TEST(Readers, NamesTheMethodThatNeedsTheRelease) {
  // The first method, with lc + lp = 12, troubles libarchive but no 7-Zip; ARM64 alone raises the
  // release, so it is the one named as the need.
  const reader_verdict verdict = judge_readers({"LZMA:20:lc8:lp4", "ARM64 LZMA2:18", "BCJ LZMA2:18"});
  EXPECT_EQ(verdict.oldest_7zip, 2300);
  EXPECT_EQ(verdict.oldest_7zip_needs, "ARM64");
  EXPECT_EQ(verdict.unreadable_by_libarchive, (std::vector<std::string>{"LZMA lc+lp>4", "ARM64"}));
  // A release is held as major * 100 + minor, which lets releases be compared as plain integers.
  EXPECT_EQ(release_text(1602), "16.02");
  EXPECT_EQ(release_text(2403), "24.03");
}

TEST(Readers, ATargetReadsAChainOnlyWhenItReadsItsFilterInFrontOfItsCodec) {
  struct chain_case {
    std::uint8_t filter;
    std::uint8_t codec;
    bool read_by_1602;
    bool read_by_2300;
    bool read_by_libarchive;
  };
  // The first member selects libarchive, the second gives the 7-Zip release. In this table 16.02
  // reads every chain that libarchive reads, so the libarchive answers do not depend on the
  // release set beside the flag.
  const reader_target old_7zip{false, 1602}, arm64_7zip{false, 2300}, libarchive{true, 1602};
  // The codec matters as much as the filter: libarchive reads Delta before LZMA2 but not before
  // BZip2, and PPMd behind BCJ2 but not behind BCJ. RISCV is refused even by 23.00, since it needs
  // 24.03.
  for (const auto& [filter, codec, by_1602, by_2300, by_libarchive] : {
           chain_case{filter_none, codec_ppmd, true, true, true},
           chain_case{filter_none, codec_deflate64, true, true, false},
           chain_case{filter_delta, codec_lzma2, true, true, true},
           chain_case{filter_delta, codec_bzip2, true, true, false},
           chain_case{filter_bcj, codec_ppmd, true, true, false},
           chain_case{filter_bcj2, codec_ppmd, true, true, true},
           chain_case{filter_arm, codec_lzma, true, true, false},
           chain_case{filter_arm64, codec_lzma2, false, true, false},
           chain_case{filter_riscv, codec_lzma2, false, false, false},
       }) {
    // The 2 only serves the label in the trace; the calls below get the filter's id alone.
    SCOPED_TRACE((filter_choice{filter, 2}.label() + " with " + find_codec(codec).name));
    EXPECT_EQ(target_reads_chain(old_7zip, filter, codec), by_1602);
    EXPECT_EQ(target_reads_chain(arm64_7zip, filter, codec), by_2300);
    EXPECT_EQ(target_reads_chain(libarchive, filter, codec), by_libarchive);
    // The overload for a list must agree with the one for a single filter. For the rows with
    // filter_none this also means that a list holding just that id counts as no filter.
    EXPECT_EQ(target_reads_chain(libarchive, std::vector<std::uint8_t>{filter}, codec), by_libarchive);
  }
}

// A chain of several filters: each must be read in front of the codec, and libarchive reads
// one filter in a chain; 7-Zip every chain it writes.
TEST(Readers, ATargetReadsSeveralFiltersOnlyWhenItReadsThemAllInOneChain) {
  const reader_target old_7zip{false, 1602}, arm64_7zip{false, 2300}, libarchive{true, 1602};
  const std::vector<std::uint8_t> arm_ppc = {filter_arm, filter_ppc}, arm64_ppc = {filter_arm64, filter_ppc};
  EXPECT_TRUE(target_reads_chain(old_7zip, arm_ppc, codec_lzma2));
  EXPECT_FALSE(target_reads_chain(libarchive, arm_ppc, codec_lzma2));
  // One unreadable filter spoils the chain: 16.02 reads PPC but not ARM64, which needs 23.00.
  EXPECT_FALSE(target_reads_chain(old_7zip, arm64_ppc, codec_lzma2));
  EXPECT_TRUE(target_reads_chain(arm64_7zip, arm64_ppc, codec_lzma2));
  // Without a filter the codec alone decides, with the same answers as the filter_none rows above.
  EXPECT_TRUE(target_reads_chain(libarchive, {}, codec_ppmd));
  EXPECT_FALSE(target_reads_chain(libarchive, {}, codec_deflate64));
}

}  // namespace
}  // namespace qm
