#include "sevenzip/readers.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Readers, OpensWithNamesEveryReaderThatOpensAndWhatTheOthersLack) {
  EXPECT_EQ(opens_with_line(judge_readers({"LZMA2:24", "LZMA2:18"})),
            "Opens with: 7-Zip 16.02 or later, libarchive 3.6, libarchive 3.7, libarchive 3.8, The Unarchiver, "
            "py7zr 1.x, py7zr 0.11, SharpCompress 0.37, 7-Zip-JBinding 16.02\n");
  EXPECT_EQ(opens_with_line(judge_readers({"LZMA2:18", "ARM64 LZMA2:18"})),
            "Opens with: 7-Zip 23.00 or later, libarchive 3.7, libarchive 3.8, SharpCompress 0.37; not libarchive "
            "3.6 (ARM64), The Unarchiver (ARM64), py7zr 1.x (ARM64), py7zr 0.11 (ARM64), 7-Zip-JBinding 16.02 "
            "(ARM64)\n");
  EXPECT_EQ(opens_with_line(judge_readers({"ZSTD:3 LZMA2:18"})), "Opens with: not known (no reader facts for ZSTD)\n");
  EXPECT_TRUE(judge_readers({"ZSTD:3 LZMA2:18"}).opening_profiles().empty());
}

struct readers_case {
  const char* name;                  // of the case, in the test's name
  std::vector<std::string> methods;  // the Method texts of an archive's entries
  archiver_release oldest_7zip;
  std::string not_opening;  // the profiles that do not open it, by their /compat# names
};

class ReadersTable : public ::testing::TestWithParam<readers_case> {};

TEST_P(ReadersTable, JudgesEveryProfileFromTheListing) {
  const reader_verdict verdict = judge_readers(GetParam().methods);
  EXPECT_EQ(verdict.oldest_7zip, GetParam().oldest_7zip);
  std::string not_opening;
  for (const reader_profile& profile : reader_profiles) {
    const bool opens = verdict.opens(reader{&profile});
    EXPECT_EQ(opens, verdict.lacked_by(reader{&profile}).empty()) << profile.name;
    if (!opens) not_opening += (not_opening.empty() ? "" : ",") + std::string(profile.compat_name);
  }
  EXPECT_EQ(not_opening, GetParam().not_opening);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadersTable,
    ::testing::Values(
        readers_case{"NoEntries", {}, 1602, ""},
        readers_case{"PlainCodecs", {"LZMA2:24", "PPMD:o32:mem31", "BZip2", "Deflate", "", "Copy"}, 1602, "py7zr0.11"},
        readers_case{"Bcj2AndDelta",
                     {"BCJ2 LZMA2:24 LZMA:20:lc0:lp2 LZMA:20:lc0:lp2", "Delta:4 LZMA2:18", "Delta:2 LZMA:17:lc4:pb0",
                      "ia64 lzma2:17", "BCJ BZip2"},
                     1602,
                     "unar,py7zr,py7zr0.11"},
        readers_case{
            "DeltaWithBzip2", {"Delta:2 BZip2"}, 1602, "libarchive,libarchive3.7,libarchive3.8,unar,py7zr,py7zr0.11"},
        readers_case{"BcjWithPpmd", {"BCJ PPMD:o6:mem24"}, 1602, "libarchive,libarchive3.7,libarchive3.8,py7zr0.11"},
        readers_case{"ArmWithDeflate", {"ARM Deflate"}, 1602, "libarchive"},
        readers_case{"PpcWithDeflate", {"PPC Deflate"}, 1602, "libarchive,libarchive3.7"},
        readers_case{"Ia64WithLzma", {"IA64 LZMA:17"}, 1602, "libarchive,libarchive3.7,libarchive3.8,py7zr,py7zr0.11"},
        readers_case{"TwoFiltersWithLzma2", {"PPC ARMT LZMA2:24k"}, 1602, "libarchive,libarchive3.7,libarchive3.8"},
        readers_case{"TwoFiltersWithLzma",
                     {"ARM SPARC LZMA:16"},
                     1602,
                     "libarchive,libarchive3.7,libarchive3.8,py7zr,py7zr0.11"},
        readers_case{"FiveCoders",
                     {"ARM SPARC BCJ PPC LZMA2:16"},
                     1602,
                     "libarchive,libarchive3.7,libarchive3.8,py7zr,py7zr0.11"},
        readers_case{
            "Riscv", {"RISCV LZMA2:18"}, 2403, "libarchive,libarchive3.7,libarchive3.8,unar,py7zr,py7zr0.11,jbinding"},
        // The archiver leaves lc at 3 and lp at 0 out of the listing.
        readers_case{"LzmaLc5", {"LZMA:17:lc5"}, 1602, "libarchive,libarchive3.7,libarchive3.8,py7zr,py7zr0.11"},
        readers_case{"LzmaLp2", {"LZMA:17:lp2"}, 1602, "libarchive,libarchive3.7,libarchive3.8,py7zr,py7zr0.11"},
        readers_case{"LzmaLcPlusLpUpTo4", {"LZMA:17:lc0:lp4", "LZMA:17:lc4", "LZMA2:17:lc4"}, 1602, ""},
        readers_case{
            "Deflate64", {"Deflate64"}, 1602, "libarchive,libarchive3.7,libarchive3.8,py7zr,py7zr0.11,sharpcompress"}),
    [](const ::testing::TestParamInfo<readers_case>& param_info) { return std::string(param_info.param.name); });

TEST(Readers, NamesWhatEachReaderLacks) {
  const reader_verdict verdict =
      judge_readers({"LZMA:20:lc8:lp4", "ARM64 LZMA2:18", "BCJ LZMA2:18", "ARM SPARC Deflate", "Delta:2 BZip2"});
  EXPECT_EQ(verdict.oldest_7zip, 2300);
  EXPECT_EQ(verdict.oldest_7zip_needs, "ARM64");
  EXPECT_EQ(verdict.lacked_by(reader{find_reader_profile("libarchive")}),
            (std::vector<std::string>{"LZMA lc+lp>4", "ARM64", "ARM + SPARC in one chain", "ARM with Deflate",
                                      "SPARC with Deflate", "Delta with Bzip2"}));
  EXPECT_EQ(
      verdict.lacked_by(reader{find_reader_profile("py7zr0.11")}),
      (std::vector<std::string>{"LZMA lc+lp>4", "ARM64", "ARM + SPARC in one chain with Deflate", "Delta with Bzip2"}));
  EXPECT_EQ(verdict.lacked_by(reader{nullptr, 1602}), (std::vector<std::string>{"ARM64"}));
  EXPECT_TRUE(verdict.lacked_by(reader{nullptr, 2300}).empty());
  EXPECT_EQ(release_text(1602), "16.02");
  EXPECT_EQ(release_text(2403), "24.03");
}

// The listing gives the dictionary each block was written with (a power of two as its
// exponent) and the PPMd memory; BCJ2's streams are LZMA too.
TEST(Readers, TheMemoryToDecodeIsTheLargestDictionaryAndPpmdMemory) {
  const reader_verdict verdict = judge_readers(
      {"BCJ2 LZMA2:23 LZMA:20:lc0:lp2 LZMA:20:lc0:lp2", "PPMD:o6:mem100m", "LZMA:7m", "LZMA2:1536k", "BZip2"});
  EXPECT_EQ(verdict.memory.dictionary, std::uint64_t{8} << 20);
  EXPECT_EQ(verdict.memory.ppmd_memory, std::uint64_t{100} << 20);
  EXPECT_EQ(verdict.memory.largest(), std::uint64_t{100} << 20);
  EXPECT_EQ(decode_memory_line(verdict.memory), "Memory to decode: LZMA dictionary 8 MiB, PPMd 100 MiB\n");
  EXPECT_EQ(judge_readers({"BCJ LZMA:26:lc4", "PPMD:o32:mem31"}).memory.largest(), std::uint64_t{2} << 30);
  EXPECT_EQ(decode_memory_line(judge_readers({"LZMA:12m", "LZMA2:1536k"}).memory),
            "Memory to decode: LZMA dictionary 12 MiB\n");
  EXPECT_EQ(decode_memory_line(judge_readers({"BZip2", "Deflate", "Copy"}).memory),
            "Memory to decode: no LZMA dictionary or PPMd model\n");
  EXPECT_EQ(memory_text(1536 * 1024), "1536 KiB");
  EXPECT_EQ(memory_text(std::uint64_t{4} << 30), "4 GiB");
  EXPECT_EQ(memory_text(1000), "1000 bytes");
}

TEST(Readers, ATargetReadsAChainOnlyWhenEachOfItsReadersDoes) {
  struct chain_case {
    std::uint8_t filter;
    std::uint8_t codec;
    const char* readers;  // the targets that read it, of those below
  };
  const std::vector<const char*> targets = {"1602", "2300",  "libarchive", "libarchive3.7", "libarchive3.8",
                                            "unar", "py7zr", "py7zr0.11",  "sharpcompress", "unar,libarchive3.7"};
  for (const auto& [filter, codec, readers] : {
           chain_case{filter_none, codec_ppmd,
                      "1602,2300,libarchive,libarchive3.7,libarchive3.8,unar,py7zr,sharpcompress,unar,libarchive3.7"},
           chain_case{filter_none, codec_deflate64, "1602,2300,unar"},
           chain_case{filter_delta, codec_lzma2,
                      "1602,2300,libarchive,libarchive3.7,libarchive3.8,py7zr,py7zr0.11,sharpcompress"},
           chain_case{filter_delta, codec_bzip2, "1602,2300,sharpcompress"},
           chain_case{filter_bcj, codec_ppmd, "1602,2300,unar,py7zr,sharpcompress"},
           chain_case{filter_bcj2, codec_ppmd,
                      "1602,2300,libarchive,libarchive3.7,libarchive3.8,unar,sharpcompress,unar,libarchive3.7"},
           chain_case{filter_bcj2, codec_lzma2,
                      "1602,2300,libarchive,libarchive3.7,libarchive3.8,unar,sharpcompress,unar,libarchive3.7"},
           chain_case{filter_arm, codec_deflate,
                      "1602,2300,libarchive3.7,libarchive3.8,unar,py7zr,py7zr0.11,sharpcompress,unar,libarchive3.7"},
           chain_case{filter_sparc, codec_bzip2, "1602,2300,libarchive3.8,unar,py7zr,py7zr0.11,sharpcompress"},
           chain_case{filter_ia64, codec_lzma, "1602,2300,unar,sharpcompress"},
           chain_case{filter_arm64, codec_lzma2, "2300,libarchive3.7,libarchive3.8,sharpcompress"},
           chain_case{filter_riscv, codec_lzma2, "sharpcompress"},
       }) {
    SCOPED_TRACE((filter_choice{filter, 2}.label() + " with " + find_codec(codec).name));
    std::string reading;
    for (const char* target : targets) {
      const std::optional<reader_target> parsed = parse_reader_target(target);
      ASSERT_TRUE(parsed) << target;
      EXPECT_EQ(target_reads_chain(*parsed, filter, codec),
                target_reads_chain(*parsed, filter == filter_none ? std::vector<std::uint8_t>{} : std::vector{filter},
                                   codec));
      if (target_reads_chain(*parsed, filter, codec)) reading += (reading.empty() ? "" : ",") + std::string(target);
    }
    EXPECT_EQ(reading, readers);
  }
}

// A chain of several filters: each must be read in front of the codec, libarchive reads one
// filter in a chain, py7zr several only in front of LZMA2 and four coders at most.
TEST(Readers, ATargetReadsSeveralFiltersOnlyWhenItReadsThemAllInOneChain) {
  const reader_target old_7zip = reader_target::seven_zip(1602), arm64_7zip = reader_target::seven_zip(2300),
                      libarchive = reader_target::profile("libarchive"), py7zr = reader_target::profile("py7zr");
  const std::vector<std::uint8_t> arm_ppc = {filter_arm, filter_ppc}, arm64_ppc = {filter_arm64, filter_ppc},
                                  three = {filter_arm, filter_ppc, filter_sparc},
                                  four = {filter_arm, filter_ppc, filter_sparc, filter_bcj};
  EXPECT_TRUE(target_reads_chain(old_7zip, arm_ppc, codec_lzma2));
  EXPECT_FALSE(target_reads_chain(libarchive, arm_ppc, codec_lzma2));
  EXPECT_FALSE(target_reads_chain(old_7zip, arm64_ppc, codec_lzma2));
  EXPECT_TRUE(target_reads_chain(arm64_7zip, arm64_ppc, codec_lzma2));
  EXPECT_TRUE(target_reads_chain(libarchive, {}, codec_ppmd));
  EXPECT_FALSE(target_reads_chain(libarchive, {}, codec_deflate64));
  EXPECT_TRUE(target_reads_chain(py7zr, three, codec_lzma2));
  EXPECT_FALSE(target_reads_chain(py7zr, four, codec_lzma2));
  EXPECT_FALSE(target_reads_chain(py7zr, arm_ppc, codec_lzma));
  EXPECT_TRUE(target_reads_chain(reader_target::profile("unar"), four, codec_ppmd));
  EXPECT_TRUE(target_reads_lzma(py7zr, 0, 4));
  EXPECT_FALSE(target_reads_lzma(*parse_reader_target("unar,py7zr0.11"), 4, 1));
  EXPECT_TRUE(target_reads_lzma(*parse_reader_target("unar,sharpcompress,1602"), 8, 4));
}

TEST(Readers, EveryProfileNamesItsSourceAndIsFoundByItsName) {
  for (const reader_profile& profile : reader_profiles) {
    EXPECT_FALSE(profile.source.empty()) << profile.name;
    EXPECT_EQ(find_reader_profile(profile.compat_name), &profile);
    const std::optional<reader_target> target = parse_reader_target(profile.compat_name);
    ASSERT_TRUE(target);
    EXPECT_EQ(target_name(*target), profile.name);
  }
  EXPECT_EQ(target_name(*parse_reader_target("unar,1602")), "The Unarchiver, 7-Zip 16.02");
  EXPECT_EQ(automatic_filters_release(*parse_reader_target("libarchive3.7")), 2300);
  EXPECT_EQ(automatic_filters_release(*parse_reader_target("sharpcompress,2301")), 2301);
  EXPECT_EQ(automatic_filters_release(*parse_reader_target("py7zr")), 1602);
}

}  // namespace
}  // namespace qm
