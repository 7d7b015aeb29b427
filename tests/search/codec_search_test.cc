#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "search/search_fixture.h"

namespace qm::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Copies the record into a vector that matchers can compare with plain numbers. In the records
// below the third byte is the codec (0 for LZMA2, 1 for LZMA, 4 for PPMd), and the fourth is lc or
// the PPMd order, followed by lp and pb.
std::vector<std::uint8_t> bytes_of(const param_record& record) {
  const auto bytes = record.bytes();
  return {bytes.begin(), bytes.end()};
}

// Counts the lines that contain needle, not its occurrences, so one command line counts once at
// most.
std::size_t count_with(const std::vector<std::string>& lines, const std::string& needle) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& line) { return line.find(needle) != std::string::npos; }));
}

// Filters are off by default here, which leaves the baseline and the codec trials as the only runs
// and makes exact run counts possible.
search_settings at_level(std::int32_t level, search_settings settings = without_filters(search_settings{})) {
  settings.ignore_level = level;
  return settings;
}

TEST(CodecSearch, CommandLinesArgumentByArgument) {
  search_settings settings = search_settings{};
  settings.dictionary = "64m";
  settings.match_cycles = "100";
  settings.ppmd_memory = "256m";
  // BCJ2 alone gets a small size, so it wins the filter stage and the codec trials below must be
  // built behind it.
  search_fixture fixture(size_table({{"-m0=bcj2 ", 900}}, plenty), settings);
  const std::string test = path_text(fixture.paths.test_archive());
  const std::string item = path_text(fixture.paths.work_folder / "sub" / "my file.bin");
  fixture.search("sub/my file.bin");
  const auto requests = fixture.runner.requests();
  // Finds the first run that has method as a whole argument, not just as a part of one. A miss is
  // reported and gives an empty list, so the end iterator is never dereferenced.
  const auto with = [&](const std::string& method) {
    const auto found = std::find_if(requests.begin(), requests.end(),
                                    [&](const run_request& r) { return argument_with(r, method) == method; });
    EXPECT_NE(found, requests.end()) << method;
    return found == requests.end() ? std::vector<std::string>{} : found->args;
  };
  // BCJ2 puts out several streams. The main one goes to coder 1, the codec on trial, while these
  // arguments add coders 2 and 3 and bind the other streams to them. The dictionary and match
  // cycles from the settings apply here too.
  const std::vector<std::string> streams = {"-m2=lzma:lc0:lp2:d64m:mc100", "-m3=lzma:lc0:lp2:d64m:mc100", "-mb0:1",
                                            "-mb0s1:2", "-mb0s2:3"};
  EXPECT_EQ(requests.front().program, "7zz");
  // The order is part of the check. The baseline and the codec trials carry -mf=off, while the
  // filter trials name their filter and leave it out.
  EXPECT_THAT(requests.front().args, ElementsAre("a", "-r0", "-bsp1", "-t7z", "-mf=off", "-mx=9", "-mmt=off", "-ms=on",
                                                 "-m0=lzma2:d64m:mc100", "-spd", "-snl", "--", test, item));
  std::vector<std::string> bcj2 = {
      "a", "-r0", "-bsp1", "-t7z", "-mx=9", "-mmt=off", "-ms=on", "-m0=bcj2", "-m1=lzma2:d64m:mc100"};
  bcj2.insert(bcj2.end(), streams.begin(), streams.end());
  bcj2.insert(bcj2.end(), {"-spd", "-snl", "--", test, item});
  EXPECT_THAT(with("-m0=bcj2"), ElementsAreArray(bcj2));
  EXPECT_THAT(with("-m0=delta:7"),
              ElementsAre("a", "-r0", "-bsp1", "-t7z", "-mx=9", "-mmt=off", "-ms=on", "-m0=delta:7",
                          "-m1=lzma2:d64m:mc100", "-spd", "-snl", "--", test, item));
  // The codec trials work behind the winning filter, BCJ2 with its streams.
  std::vector<std::string> ppmd = {"a",        "-r0",     "-bsp1",  "-t7z",     "-mx=9",
                                   "-mmt=off", "-mf=off", "-ms=on", "-m0=bcj2", "-m1=ppmd:o6:mem256m"};
  ppmd.insert(ppmd.end(), streams.begin(), streams.end());
  ppmd.insert(ppmd.end(), {"-spd", "-snl", "--", test, item});
  EXPECT_THAT(with("-m1=ppmd:o6:mem256m"), ElementsAreArray(ppmd));
  EXPECT_FALSE(with("-m1=deflate:pass15:fb258").empty());
  EXPECT_FALSE(with("-m1=bzip2:pass15:d900000b").empty());
}

TEST(CodecSearch, NoRunAtLevelFourOrWithDeflateAndBzip2PpmdOff) {
  search_settings level4 = at_level(4);
  search_settings nothing_on = at_level(3);
  // no_exe_ppmd has to stop the Bzip2 trial as well as PPMd, since no other setting here turns
  // Bzip2 off and a single run is expected.
  nothing_on.no_deflate = nothing_on.no_exe_ppmd = true;
  for (const search_settings& settings : {level4, nothing_on}) {
    search_fixture fixture(size_table({}, plenty), settings);
    const param_record record = fixture.search("file.bin");
    EXPECT_EQ(fixture.runs(), 1u);  // the baseline alone
    EXPECT_THAT(bytes_of(record), ElementsAre(0, 0, 0, 3, 0, 2));
  }
}

TEST(CodecSearch, LzmaDefaultsKeepingTheBestRunNoGrid) {
  search_fixture fixture(size_table({}, 1000), at_level(0));
  const param_record record = fixture.search("file.bin");
  // The baseline, one Deflate, one Bzip2 and PPMd orders 2 to 32. They all tie at 1000, and as a
  // tie does not win, no grid follows.
  EXPECT_EQ(fixture.runs(), 1u + 1u + 1u + 31u);
  EXPECT_THAT(bytes_of(record), ElementsAre(0, 0, 0, 3, 0, 2));
  EXPECT_THAT(fixture.command_lines().back(), HasSubstr(" -m0=ppmd:o32:"));
}

TEST(CodecSearch, AnotherCodecsWinRunsBothGridsWithoutTheSkippedSlot) {
  // Deflate at 990 beats the baseline, then PPMd order 5 beats Deflate. Order 6 only ties at 900,
  // so order 5 stays in the record.
  search_fixture fixture(size_table({{"-m0=deflate", 990}, {"-m0=ppmd:o5:", 900}, {"-m0=ppmd:o6:", 900}}, 1000),
                         at_level(0));
  const param_record record = fixture.search("file.bin");
  EXPECT_THAT(bytes_of(record), ElementsAre(0, 0, 4, 5, 0, 0));
  EXPECT_THAT(fixture.lines(),
              ElementsAre("-> No Filter - best: 1000", "--> Deflate - best: 990", "--> PPMd Order:5 - best: 900"));
  const auto lines = fixture.command_lines();
  // With lc + lp at most 4 there are 15 pairs, times 5 values of pb makes 75 slots, less the
  // skipped lc2:lp1:pb3. LZMA has 9 * 5 * 5 = 225 slots, less the same one.
  EXPECT_EQ(count_with(lines, "-m0=lzma2:lc"), 74u);
  EXPECT_EQ(count_with(lines, "-m0=lzma:lc"), 224u);
  EXPECT_EQ(count_with(lines, ":lc2:lp1:pb3:"), 0u);
  EXPECT_EQ(count_with(lines, "-m0=lzma2:lc4:lp0:pb0:fb5:d512m:mc4294967295 "), 1u);
  EXPECT_EQ(count_with(lines, "-m0=lzma2:lc4:lp1:"), 0u);  // lc + lp stays within 4 for LZMA2
  EXPECT_EQ(count_with(lines, "-m0=lzma:lc8:lp4:pb4:"), 1u);
  EXPECT_THAT(fixture.command_lines().back(), HasSubstr(" -m0=lzma:lc8:lp4:pb4:"));
  // Progress at the ends of the loops.
  const std::string out = fixture.console.out();
  // The percentage is the number of slots before this one over the full count, with the skipped
  // slot included: 30/31 is 96.8%, 74/75 is 98.7% and 224/225 is 99.6%. lc moves fastest, so LZMA2
  // ends at LC:0, the only lc allowed with LP:4.
  for (const char* shown : {" 96.8% PPMd Order:32", "  0.0% LZMA2 LC:0 LP:0 PB:0", " 98.7% LZMA2 LC:0 LP:4 PB:4",
                            "  0.0% LZMA LC:0 LP:0 PB:0", " 99.6% LZMA LC:8 LP:4 PB:4", "Deflate=", "Bzip2="}) {
    EXPECT_NE(out.find(shown), std::string::npos) << shown;
  }
  // Deflate and Bzip2 are single trials, shown without a prefix.
  EXPECT_EQ(out.find("% Deflate"), std::string::npos);
  EXPECT_EQ(out.find("% Bzip2"), std::string::npos);
  EXPECT_THAT(fixture.scratch_left(), IsEmpty());
}

TEST(CodecSearch, LevelThreeLeavesEachGridAtItsFirstWinAndRecordsLzmaAsLzma2) {
  for (unsigned jobs : {1u, 4u}) {
    // The first matching row gives the size, so the exact lc0:lp0:pb0 rows must stand before the
    // general ones. That makes the second slot of each grid its first win.
    search_fixture fixture(size_table({{"-m0=bzip2", 900},
                                       {"-m0=lzma2:lc0:lp0:pb0:", 1000},
                                       {"-m0=lzma2:lc", 870},
                                       {"-m0=lzma:lc0:lp0:pb0:", 1000},
                                       {"-m0=lzma:lc", 850}},
                                      1000),
                           at_level(3), jobs);
    const param_record record = fixture.search("file.bin");
    // The last win was LZMA, yet the codec byte is 0 at this level; at level 0 an LZMA win is
    // recorded as 1.
    EXPECT_THAT(bytes_of(record), ElementsAre(0, 0, 0, 1, 0, 0)) << jobs;
    EXPECT_THAT(fixture.lines(),
                ElementsAre("-> No Filter - best: 1000", "--> Bzip2 - best: 900",
                            "--> LZMA2 LC:1 LP:0 PB:0 - best: 870", "--> LZMA LC:1 LP:0 PB:0 - best: 850"))
        << jobs;
    EXPECT_THAT(fixture.scratch_left(), IsEmpty());
    // The winner must not depend on the number of jobs, but the number of runs may, as parallel
    // jobs can have begun trials beyond the win. Only a single job gives exact counts.
    if (jobs == 1) {
      const auto lines = fixture.command_lines();
      EXPECT_EQ(count_with(lines, "-m0=lzma2:lc"), 2u);
      EXPECT_EQ(count_with(lines, "-m0=lzma:lc"), 2u);
    }
  }
}

TEST(CodecSearch, LzmaOffsetRules) {
  struct row {
    const char* name;
    std::int32_t offset;
    std::vector<size_row> sizes;  // PPMd holds 10,000 bytes; every other run is larger
    std::vector<std::string> lines;
    std::vector<std::uint8_t> record;
  };
  const size_row ppmd = {"-m0=ppmd:o2:", 10000};
  const std::vector<row> rows = {
      {"an LZMA2 win needs the offset, later LZMA2 and all LZMA trials only the best",
       100,
       {ppmd,
        {"lzma2:lc0:lp0:pb0:", 9900},
        {"lzma2:lc1:lp0:pb0:", 9899},
        {"lzma2:lc2:lp0:pb0:", 9898},
        {"=lzma:lc0:lp0:pb0:", 9897}},
       {"--> LZMA2 LC:1 LP:0 PB:0 - best: 9899", "--> LZMA2 LC:2 LP:0 PB:0 - best: 9898",
        "--> LZMA LC:0 LP:0 PB:0 - best: 9897"},
       {0, 0, 1, 0, 0, 0}},
      {"without an LZMA2 win the LZMA grid keeps the offset after its own wins",
       100,
       {ppmd,
        {"=lzma:lc0:lp0:pb0:", 9900},
        {"=lzma:lc1:lp0:pb0:", 9899},
        {"=lzma:lc2:lp0:pb0:", 9850},
        {"=lzma:lc3:lp0:pb0:", 9798}},
       {"--> LZMA LC:1 LP:0 PB:0 - best: 9899", "--> LZMA LC:3 LP:0 PB:0 - best: 9798"},
       {0, 0, 1, 3, 0, 0}},
      {"a negative offset lets a slightly larger LZMA2 result win",
       -50,
       {ppmd, {"lzma2:lc0:lp0:pb0:", 10049}, {"lzma2:lc1:lp0:pb0:", 10049}, {"=lzma:lc0:lp0:pb0:", 10048}},
       {"--> LZMA2 LC:0 LP:0 PB:0 - best: 10049", "--> LZMA LC:0 LP:0 PB:0 - best: 10048"},
       {0, 0, 1, 0, 0, 0}},
      {"an offset above the best lets no trial win",
       20000,
       {ppmd, {"lzma2:lc", 100}, {"=lzma:lc", 100}},
       {},
       {0, 0, 4, 2, 0, 0}},
  };
  for (const row& r : rows) {
    search_settings settings = at_level(0);
    settings.lzma_offset = r.offset;
    settings.no_deflate = true;
    settings.no_bzip2 = true;
    search_fixture fixture(size_table(r.sizes, 20000), settings);
    const param_record record = fixture.search("file.bin");
    std::vector<std::string> expected = {"-> No Filter - best: 20000", "--> PPMd Order:2 - best: 10000"};
    expected.insert(expected.end(), r.lines.begin(), r.lines.end());
    EXPECT_THAT(fixture.lines(), ElementsAreArray(expected)) << r.name;
    EXPECT_THAT(bytes_of(record), ElementsAreArray(r.record)) << r.name;
  }
}

// The limit is inclusive and counts 1048576 bytes to the megabyte; -1 means no limit, and 0 lets
// only an empty file through. The 4096 rows need 64-bit arithmetic: in 32 bits the limit would
// become 0 and refuse the one-byte file, and a size of 4294967297 would become 1 and pass.
TEST(CodecSearch, PpmdLimitInMegabytesOfTheExtractedFile) {
  struct row {
    std::int32_t limit_mb;
    std::uint64_t file_size;
    std::size_t ppmd_runs;
  };
  for (const row& r : {row{-1, 5'000'000, 31}, row{0, 0, 31}, row{0, 1, 0}, row{1, 1'048'576, 31}, row{1, 1'048'577, 0},
                       row{4096, 1, 31}, row{4096, 4'294'967'297, 0}}) {
    search_settings settings = at_level(3);
    settings.ppmd_limit_mb = r.limit_mb;
    search_fixture fixture(size_table({}, plenty), settings);
    std::filesystem::create_directories(fixture.paths.work_folder);
    write_file(fixture.paths.item("file.bin"), "");
    // Sets the length without writing the data, so even the file beyond 4 GiB is made quickly.
    std::filesystem::resize_file(fixture.paths.item("file.bin"), r.file_size);
    fixture.search("file.bin");
    EXPECT_EQ(count_with(fixture.command_lines(), "ppmd:o"), r.ppmd_runs) << r.limit_mb << " " << r.file_size;
    // The limit concerns PPMd alone, so Bzip2 is still tried on a file that is too large for PPMd.
    EXPECT_EQ(count_with(fixture.command_lines(), "bzip2:"), 1u);
  }
}

TEST(CodecSearch, AFailedCodecTrialLosesAndTheSearchGoesOn) {
  search_fixture fixture(size_table({{"-m0=deflate", std::nullopt}, {"-m0=ppmd:o3:", 100}, {"-m0=ppmd:o4:", 700}}, 1000),
                         at_level(3));
  // PPMd order 3 fails with a warning and a small archive.
  fixture.warnings.needle = "-m0=ppmd:o3:";
  const param_record record = fixture.search("file.bin");
  EXPECT_EQ(record.codec_id, codec_ppmd);
  EXPECT_EQ(record.ppmd_order(), 4);
  const auto lines = fixture.lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "Deflate - failed: ERROR: scripted failure");
  EXPECT_EQ(lines[2], "PPMd Order:3 - failed: exit status 1");
  EXPECT_EQ(lines[3], "--> PPMd Order:4 - best: 700");
  EXPECT_THAT(fixture.scratch_left(), IsEmpty());
}

}  // namespace
}  // namespace qm::testing
