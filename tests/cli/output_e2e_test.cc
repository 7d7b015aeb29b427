// What the program writes when its output goes to a file or a pipe, with the real archiver.
#include <gtest/gtest.h>

#include <regex>

#include "helpers/console_capture.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
// Named, not anonymous: the end-to-end files keep helpers under the same names (`quick`,
// `with_quick`, `old_7za`), and a unity build compiles several of them as one.
namespace output_e2e {

namespace fs = std::filesystem;
using namespace qm::testing;

// Few runs: one file, LZMA2 behind the Delta filters only, one group without re-evaluation.
const std::vector<std::string> quick = {"/j2",     "/z2",      "/nobcj2",   "/nobcj1",  "/noarm",
                                        "/noarmt", "/noarm64", "/noppc",    "/nosparc", "/noia64",
                                        "/noriscv", "/noexeppm", "/nodeflate"};

std::vector<std::string> with_quick(std::vector<std::string> args) {
  args.insert(args.begin(), quick.begin(), quick.end());
  return args;
}

// The summary's wall time and CPU seconds differ from run to run.
std::vector<std::string> without_times(std::vector<std::string> lines) {
  static const std::regex time(" in [0-9]+:[0-9][0-9]:[0-9][0-9]$");
  static const std::regex cost("^Cost: [0-9.,]+ CPU seconds");
  for (auto& line : lines) line = std::regex_replace(std::regex_replace(line, time, " in <time>"), cost, "Cost: <cpu> CPU seconds");
  return lines;
}

class OutputEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_ARCHIVER();
    write_file(sources / "notes.txt", "a line that repeats\na line that repeats\nand one that does not\n");
    fs::create_directories(sources / "empty");
    make_archive(work / "in.7z", sources.path(), {"notes.txt", "empty"});
  }
  temp_folder sources, work;
};

TEST_F(OutputEndToEnd, ALogHoldsNoProgressAndTheLinesATerminalKeeps) {
  const program_output log = run_quillmark(with_quick({"in"}), work.path());
  ASSERT_EQ(log.status, 0) << log.out << log.err;
  EXPECT_EQ(log.out.find('\r'), std::string::npos);
  // A progress figure is a percentage at a line's start ("  3.2% ...").
  EXPECT_FALSE(std::regex_search(log.out, std::regex("(^|\n) *[0-9]+[.,][0-9]% ")));
  EXPECT_EQ(log.out.find(" files]"), std::string::npos);
  EXPECT_NE(log.out.find("-> No Filter - best: "), std::string::npos);
  EXPECT_NE(log.out.find("\nResult: "), std::string::npos);

  fs::remove(work / "in (qlmk final best).7z");
  const program_output forced = run_quillmark(with_quick({"/progress", "in"}), work.path());
  ASSERT_EQ(forced.status, 0) << forced.out << forced.err;
  EXPECT_TRUE(std::regex_search(forced.out, std::regex("[0-9]+[.,][0-9]% [^\r\n]*\r")));
  EXPECT_NE(forced.out.find("[1/1 files]"), std::string::npos);
  EXPECT_EQ(without_times(visible_lines(forced.out)), without_times(visible_lines(log.out)));
}

TEST_F(OutputEndToEnd, QuietPrintsOnlyTheSummaryOrTheError) {
  const program_output good = run_quillmark(with_quick({"/q", "in"}), work.path());
  ASSERT_EQ(good.status, 0) << good.out << good.err;
  EXPECT_TRUE(std::regex_match(good.out, std::regex("\nResult: [0-9]+ -> [0-9]+ bytes \\([-+][0-9.,]+%\\), [0-9]+ "
                                                    "archiver runs in [0-9:]+\n"
                                                    "Cost: [0-9.,]+ CPU seconds in archiver runs, [0-9]+ bytes "
                                                    "compressed \\([0-9.,]+ times the input\\)\n"
                                                    "Kept: [^\n]+\\.\n"
                                                    "Opens with: [^\n]+\n"
                                                    "Memory to decode: [^\n]+\n"
                                                    "Block stage: [^\n]+\n"
                                                    "(The input archive is already as small or smaller: the "
                                                    "result can be discarded\\.\n)?")))
      << good.out;
  EXPECT_EQ(good.err, "");

  write_file(work / "broken.7z", "not an archive");
  const program_output bad = run_quillmark(with_quick({"/q", "broken"}), work.path());
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err.rfind("ERROR: broken: ", 0), 0u) << bad.err;
}

}  // namespace output_e2e
}  // namespace qm
