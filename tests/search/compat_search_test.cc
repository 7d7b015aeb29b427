// With a reader target, the search never starts a trial of a method the reader lacks.
#include <gtest/gtest.h>

#include <regex>

#include "search/search_fixture.h"

namespace qm::testing {
namespace {

constexpr std::uint64_t plenty = 1000000;

// "ARM64" when a run's method chain holds ARM64, "LZMA lc+lp>4" for such an LZMA coder, ...
std::vector<std::string> refused_in(const std::vector<std::string>& command_lines, const reader_target& target) {
  std::vector<std::string> refused;
  const std::regex coder(" -m[0-9]=([a-z0-9]+)([^ ]*)");
  for (const auto& line : command_lines) {
    for (auto it = std::sregex_iterator(line.begin(), line.end(), coder); it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[1];
      const std::string parameters = (*it)[2];
      if (!target_reads_method(target, name)) refused.push_back(line);
      std::smatch lc, lp;
      if (name == "lzma" && std::regex_search(parameters, lc, std::regex(":lc([0-9]+)")) &&
          std::regex_search(parameters, lp, std::regex(":lp([0-9]+)")) &&
          !target_reads_lzma(target, std::stoi(lc[1]), std::stoi(lp[1]))) {
        refused.push_back(line);
      }
    }
  }
  return refused;
}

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
