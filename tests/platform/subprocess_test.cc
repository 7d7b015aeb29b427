#include "platform/subprocess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/archive_paths.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> split_at_nul(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
    words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// The arguments reach the program unchanged, with no shell and no command-line quoting
// in between to lose or reinterpret anything; the other ends of the run are as promised.
TEST(RunProcess, ProgramGetsItsArgumentsFolderAndEmptyInput) {
  const std::vector<std::string> arguments = {
      "plain",
      "two words",
      "",
      "say \"hi\"",
      "C:\\my dir\\",
      "C:\\my dir\\\\",
      "back\\\"slash",
      "100%",
      "%PATH%",
      "a & b",
      "x^y",
      "^&|<>()",
      "  ",
      "Ελληνικά 日本語 ü",
      "$(echo no)",
      "\ttab",
      "-oC:\\work folder~",
  };
  // The program lies in a folder with blanks and letters outside any code page, as
  // "C:\Program Files\7-Zip\7z.exe" has blanks, and runs there.
  testing::temp_folder temp;
  const fs::path folder = temp.path() / path_from_text("Ordner ü 日本");
  fs::create_directories(folder);
  const fs::path helper = path_from_text(ECHO_ARGS_BINARY);
  const fs::path program = folder / path_from_text("echo args" + path_text(helper.extension()));
  fs::copy_file(helper, program);

  std::string out;
  const run_result result = run_process(run_request{path_text(program), arguments, folder, {}},
                                        [&](std::string_view piece) { out.append(piece); });

  EXPECT_EQ(split_at_nul(out), arguments);
  EXPECT_EQ(result.exit_status, static_cast<int>(arguments.size()));
  EXPECT_FALSE(result.interrupted);
  const std::vector<std::string> report = split_at_nul(result.error_text);
  ASSERT_EQ(report.size(), 2u) << result.error_text;
  std::error_code error;
  EXPECT_TRUE(fs::equivalent(path_from_text(report[0]), folder, error)) << report[0];
  EXPECT_EQ(report[1], "0");  // standard input is the null device: empty, never waits
}

TEST(RunProcess, MissingProgramReportsThatItCouldNotStart) {
  testing::temp_folder temp;
  const run_result result =
      run_process(run_request{path_text(temp.path() / "no-such-program"), {"x"}, {}, {}}, [](std::string_view) {});
  EXPECT_EQ(result.exit_status, -1);
  EXPECT_FALSE(result.succeeded());
  EXPECT_THAT(result.error_text, ::testing::HasSubstr("no-such-program"));
}

// A time budget's end ends a run still going there, at once rather than when it would end.
TEST(RunProcess, ARunStillGoingAtItsStopTimeIsEndedThere) {
  run_request request{path_text(path_from_text(ECHO_ARGS_BINARY)), {"--linger"}, {}, {}};
  const auto started = std::chrono::steady_clock::now();
  request.stop_at = started + std::chrono::milliseconds(300);
  const run_result result = run_process(request, [](std::string_view) {});
  EXPECT_TRUE(result.out_of_time);
  EXPECT_FALSE(result.succeeded());
  // The program would take a minute; a generous bound still tells "ended" from "awaited".
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

  // A run that ends in time is not touched.
  request.args = {"quick"};
  request.stop_at = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const run_result quick = run_process(request, [](std::string_view) {});
  EXPECT_FALSE(quick.out_of_time);
  EXPECT_EQ(quick.exit_status, 1);
}

}  // namespace
}  // namespace qm
