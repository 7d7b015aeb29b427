// The result is never larger than 7-Zip's own one-shot archives, with the real archiver.
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "base/archive_paths.h"
#include "platform/file_utils.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

// The size a "<label> - size: <n>" line reports, or 0 when there is none.
std::uint64_t reported_size(const std::string& out, const std::string& label) {
  std::smatch match;
  if (!std::regex_search(out, match, std::regex("\n" + label + " - size: ([0-9]+)\n"))) return 0;
  return std::stoull(match[1]);
}

class OneShotEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_ARCHIVER(); }
  temp_folder sources, work;
};

// Two near-copies larger than Deflate's 32 KiB window: Deflate wins each file alone, but
// its group cannot see the copy, which one solid LZMA2 stream packs almost for free.
TEST_F(OneShotEndToEnd, AtLevelZeroTheOneShotThatBeatsTheSearchIsTheVerifiedResult) {
  std::mt19937 random(3);
  std::string first(40000, '\0');
  for (auto& byte : first) byte = static_cast<char>(random() % 64);
  std::string second = first;
  for (std::size_t at = 0; at < second.size(); at += 4000) second[at] ^= 1;
  write_file(sources / "g0.dat", first);
  write_file(sources / "g1.dat", second);
  make_archive(work / "in.7z", sources.path(), {"g0.dat", "g1.dat"}, {"-mx=1"});

  const program_output result =
      run_quillmark({"/j2", "/z0", "/nobcj2", "/nodelta", "/noexeppm", "in"}, work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::uint64_t search = reported_size(result.out, "the search's result");
  const std::uint64_t mx9 = reported_size(result.out, "7-Zip -mx=9");
  const std::uint64_t ppmd = reported_size(result.out, "7-Zip -mx=9 -m0=PPMd");
  ASSERT_GT(search, mx9) << "the fixture no longer makes the search lose:\n" << result.out;
  ASSERT_GT(ppmd, mx9) << result.out;
  EXPECT_NE(result.out.find("Kept: 7-Zip -mx=9 (" + std::to_string(mx9) + " bytes)"), std::string::npos)
      << result.out;
  EXPECT_EQ(measure_size(work / "in (qlmk final best).7z"), mx9);
  EXPECT_EQ(content_summary(work / "in (qlmk final best).7z"), content_summary(work / "in.7z"));
  EXPECT_EQ(run_7zz({"t", path_text(work / "in (qlmk final best).7z")}).status, 0);
  EXPECT_EQ(folder_names(work.path()), (std::vector<std::string>{"in (qlmk final best).7z", "in.7z"}));
}

// Texts: PPMd, which the per-file search here leaves out, is what 7-Zip's second one-shot
// brings; whichever is smallest is the result.
TEST_F(OneShotEndToEnd, OnTextsThePpmdOneShotIsConsidered) {
  std::mt19937 random(5);
  const char* words[] = {"archive", "the", "of", "smaller", "7-Zip", "method", "and", "reader", "filter", "group"};
  for (int file = 0; file < 3; ++file) {
    std::string text;
    for (int word = 0; word < 1000; ++word) {
      text += words[random() % 10];
      text += word % 12 ? " " : ".\n";
    }
    std::string name = "t";
    name += std::to_string(file);
    write_file(sources / (name + ".txt"), text);
  }
  make_archive(work / "in.7z", sources.path(), {"t0.txt", "t1.txt", "t2.txt"}, {"-mx=1"});

  const program_output result =
      run_quillmark({"/j2", "/z0", "/nobcj2", "/nodelta", "/noexeppm", "/nodeflate", "in"}, work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::uint64_t ppmd = reported_size(result.out, "7-Zip -mx=9 -m0=PPMd");
  ASSERT_GT(ppmd, 0u) << result.out;
  const std::uint64_t final_size = measure_size(work / "in (qlmk final best).7z");
  EXPECT_LE(final_size, ppmd);
  EXPECT_LE(final_size, reported_size(result.out, "7-Zip -mx=9"));
  EXPECT_EQ(content_summary(work / "in (qlmk final best).7z"), content_summary(work / "in.7z"));
}

}  // namespace
}  // namespace qm
