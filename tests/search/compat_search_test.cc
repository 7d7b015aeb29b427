// With a reader target, the search never starts a trial of a method the reader lacks.
#include <gtest/gtest.h>

#include "search/search_fixture.h"

namespace qm::testing {
namespace {

TEST(CompatSearch, NoTrialOfAMethodTheTargetLacksIsEverStarted) {
  struct target_case {
    std::string text;
    std::vector<std::string> absent;  // method words no run may name
    std::size_t lzma_slots;           // LZMA grid runs at level 0 (the slot lc2 lp1 pb3 never runs)
  };
  for (const auto& [text, absent, lzma_slots] : {
           target_case{"1602", {"-m0=arm64", "-m0=riscv"}, 224},
           target_case{"2300", {"-m0=riscv"}, 224},
           target_case{"2403", {}, 224},
           // lc + lp within 4: per pb 15 of the 45 slots, less the slot that never runs.
           target_case{"libarchive", {"-m0=arm64", "-m0=riscv"}, 74},
       }) {
    SCOPED_TRACE(text);
    search_settings settings;
    settings.ignore_level = 0;
    settings.compat = parse_reader_target(text);
    ASSERT_TRUE(settings.compat);
    // PPMd wins, so that both LZMA grids run in full.
    search_fixture fixture(size_table({{"-m0=ppmd:o6:", 100}}, plenty), settings);
    fixture.search("f.bin");
    const auto lines = fixture.command_lines();
    for (const auto& method : absent) {
      for (const auto& line : lines) EXPECT_EQ(line.find(method + ' '), std::string::npos) << line;
    }
    EXPECT_TRUE(refused_in(lines, *settings.compat).empty());
    const auto lzma = std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line.find("-m0=lzma:") != std::string::npos; });
    EXPECT_EQ(static_cast<std::size_t>(lzma), lzma_slots);
    // What every reader decodes is still tried.
    for (const char* kept : {"-m0=bcj2 ", "-m0=bcj ", "-m0=arm ", "-m0=armt ", "-m0=ia64 ", "-m0=ppc ", "-m0=sparc ",
                             "-m0=delta:2 ", "-m0=deflate:", "-m0=bzip2:", "-m0=ppmd:o32:"}) {
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [&](const std::string& line) { return line.find(kept) != std::string::npos; }))
          << kept;
    }
  }
}

TEST(CompatSearch, BehindTheWinningFilterOnlyWhatTheTargetReadsThereIsTried) {
  struct behind_case {
    std::string target;
    std::string winning_filter;  // its trial is the smallest
    std::vector<std::string> tried, absent;
    std::uint8_t codec;  // in the record
  };
  for (const auto& [target, winning_filter, tried, absent, codec] : {
           // Bzip2 behind BCJ wins, so that the grids run too: LZMA behind BCJ is read.
           behind_case{"libarchive",
                       "-m0=bcj ",
                       {"-m0=bcj -m1=deflate:", "-m0=bcj -m1=bzip2:", "-m0=bcj -m1=lzma:"},
                       {"-m0=bcj -m1=ppmd:"},
                       codec_bzip2},
           behind_case{"libarchive",
                       "-m0=delta:2 ",
                       {"-m0=delta:2 -m1=lzma2:"},
                       {"-m0=delta:2 -m1=deflate:", "-m0=delta:2 -m1=bzip2:", "-m0=delta:2 -m1=ppmd:"},
                       codec_lzma2},
           behind_case{"libarchive",
                       "-m0=sparc ",
                       {"-m0=sparc -m1=lzma2:"},
                       {"-m0=sparc -m1=deflate:", "-m0=sparc -m1=bzip2:", "-m0=sparc -m1=ppmd:"},
                       codec_lzma2},
           behind_case{"1602",
                       "-m0=delta:2 ",
                       {"-m0=delta:2 -m1=deflate:", "-m0=delta:2 -m1=bzip2:", "-m0=delta:2 -m1=ppmd:o32:",
                        "-m0=delta:2 -m1=lzma:"},
                       {},
                       codec_bzip2},
       }) {
    SCOPED_TRACE(target + " " + winning_filter);
    search_settings settings;
    settings.ignore_level = 2;
    settings.compat = parse_reader_target(target);
    search_fixture fixture(size_table({{winning_filter + "-m1=bzip2:", 50}, {winning_filter, 100}}, plenty), settings);
    const param_record record = fixture.search("f.bin");
    EXPECT_EQ(record.filter().method() + " ", winning_filter.substr(4));
    EXPECT_EQ(record.codec_id, codec);
    const auto lines = fixture.command_lines();
    EXPECT_TRUE(refused_in(lines, *settings.compat).empty());
    for (const auto& method : tried) {
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [&](const std::string& line) { return line.find(method) != std::string::npos; }))
          << method;
    }
    for (const auto& method : absent) {
      for (const auto& line : lines) EXPECT_EQ(line.find(method), std::string::npos) << line;
    }
  }
}

TEST(CompatSearch, WithoutATargetEveryMethodIsTried) {
  search_settings settings;
  search_fixture fixture(size_table({}, plenty), settings);
  fixture.search("f.bin");
  const auto lines = fixture.command_lines();
  for (const char* method : {"-m0=arm64 ", "-m0=riscv "}) {
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(method) != std::string::npos; }))
        << method;
  }
}

}  // namespace
}  // namespace qm::testing
