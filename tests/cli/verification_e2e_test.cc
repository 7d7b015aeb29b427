// A result that does not match its input is never given the final name.
#include <gtest/gtest.h>

#include <functional>

#include "base/archive_paths.h"
#include "platform/runner.h"
#include "cli/app.h"
#include "helpers/console_capture.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

// The real archiver, except that a file goes missing from the result just before it is
// tested: from every result, or from the first only.
class losing_runner : public runner {
 public:
  explicit losing_runner(bool first_only) : first_only_(first_only) {}
  run_result run(const run_request& request, const output_sink& on_output) override {
    if (!request.args.empty() && request.args[0] == "t" && !(first_only_ && tested_)) {
      run_7zz({"d", "-bso0", "-bsp0", "--", request.args.back(), "lost.txt"});
    }
    if (!request.args.empty() && request.args[0] == "t") tested_ = true;
    return real_.run(request, on_output);
  }

 private:
  const bool first_only_;
  bool tested_ = false;
  process_runner real_;
};

// Runs the program on in.7z in `work` (a kept file and a lost one) with the losing runner.
struct losing_run {
  int status = 0;
  std::string out, err;
  std::string input_checksum;  // of in.7z before the run
};

// `before` runs once in.7z is there.
losing_run run_losing(const fs::path& work, const std::function<void()>& before = {}, bool first_only = false) {
  temp_folder sources;
  write_file(sources / "kept.txt", "this file stays\n");
  write_file(sources / "lost.txt", "this file goes missing\n");
  make_archive(work / "in.7z", sources.path(), {"kept.txt", "lost.txt"});
  if (before) before();
  const std::string checksum = file_checksum(work / "in.7z");
  losing_runner runner(first_only);
  console_capture capture;
  const fs::path previous = fs::current_path();
  fs::current_path(work);
  const int status =
      run_program("quillmark", {"/j2", "/nobcj2", "/nodelta", "/noexeppm", "/nodeflate", "in"}, runner, capture.get());
  fs::current_path(previous);
  return {status, capture.out(), capture.err(), checksum};
}

TEST(VerificationEndToEnd, AResultThatLacksAFileIsRenamedFailed) {
  REQUIRE_ARCHIVER();
  temp_folder work;
  const losing_run result = run_losing(work.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("ERROR: in: the rebuilt archive does not match the input: missing \"lost.txt\""),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("it was kept as \"" + path_text(work / "in (qlmk failed).7z") + "\""), std::string::npos);
  // Every other result failed as well, and went: only the first to fail is kept for a look.
  // With no checked result in place the records and checkpoints stay.
  EXPECT_EQ(folder_names(work.path()), (std::vector<std::string>{"in (qlmk checkpoint).7z", "in (qlmk failed).7z",
                                                                "in (qlmk quick checkpoint).7z",
                                                                "in (qlmk records).jsonl", "in.7z"}));
  EXPECT_EQ(file_checksum(work / "in.7z"), result.input_checksum);
}

// The smallest result fails its check: the next by size, which passes, becomes the result; the
// failed one is kept for a look, and with a checked result in place the records go.
TEST(VerificationEndToEnd, AResultThatFailsItsCheckGivesWayToTheNextBySize) {
  REQUIRE_ARCHIVER();
  temp_folder work;
  const losing_run result = run_losing(work.path(), {}, /*first_only=*/true);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::string failed = path_text(work / "in (qlmk failed).7z");
  EXPECT_NE(result.out.find(" - failed: the rebuilt archive does not match the input: missing \"lost.txt\" (1 difference); "
                            "it was kept as \"" + failed + "\"; the next by size is tried\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(run_7zz({"t", "--", path_text(work / "in (qlmk final best).7z")}).status, 0);
  EXPECT_EQ(content_summary(work / "in (qlmk final best).7z"), content_summary(work / "in.7z"));
  EXPECT_LT(content_summary(work / "in (qlmk failed).7z").size(), content_summary(work / "in.7z").size());
  EXPECT_EQ(folder_names(work.path()),
            (std::vector<std::string>{"in (qlmk failed).7z", "in (qlmk final best).7z", "in.7z"}));
  EXPECT_EQ(file_checksum(work / "in.7z"), result.input_checksum);
}

// An earlier failed result, or a file of the user's under that name, and an earlier final
// result stay as they are: the new failed result takes a free name.
TEST(VerificationEndToEnd, AFailedRunLeavesEarlierResultsAsTheyAre) {
  REQUIRE_ARCHIVER();
  temp_folder work;
  write_file(work / "in (qlmk failed).7z", "an earlier failed result\n");
  // The input itself is a result of the input, as an earlier run's would be.
  const losing_run result = run_losing(work.path(), [&] { fs::copy_file(work / "in.7z", work / "in (qlmk final best).7z"); });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_file(work / "in (qlmk failed).7z"), "an earlier failed result\n");
  EXPECT_EQ(file_checksum(work / "in (qlmk final best).7z"), result.input_checksum);
  EXPECT_NE(result.err.find("it was kept as \"" + path_text(work / "in (qlmk failed 2).7z") + "\""),
            std::string::npos)
      << result.err;
  EXPECT_EQ(folder_names(work.path()),
            (std::vector<std::string>{"in (qlmk checkpoint).7z", "in (qlmk failed 2).7z", "in (qlmk failed).7z",
                                      "in (qlmk final best).7z", "in (qlmk quick checkpoint).7z",
                                      "in (qlmk records).jsonl", "in.7z"}));
}

}  // namespace
}  // namespace qm
