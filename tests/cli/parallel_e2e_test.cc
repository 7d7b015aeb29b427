// Several archiver runs at once decide exactly as one at a time.
#include <gtest/gtest.h>

#include "base/archive_paths.h"
#include "helpers/console_capture.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

// Searches two copies of one archive, first with one job and then with two, and compares what each
// run reports and writes.
TEST(Parallel, SameDecisionsLinesAndArchiveForEveryJobCount) {
  REQUIRE_ARCHIVER();
  temp_folder sources, one, two;
  fs::create_directories(sources / "media");
  ASSERT_EQ(run_binary(MAKE_WAVE_BINARY, {path_text(sources / "media/tone.wav")}).status, 0);
  fs::copy_file(fs::path(SAMPLES_DIR) / "notes.txt", sources / "notes.txt");
  write_file(sources / "small.txt", "a small file\n");
  make_archive(one / "in.7z", sources.path(), {"media", "notes.txt", "small.txt"});
  // A byte copy gives both runs the same input, and separate folders keep the second from meeting
  // the first one's result.
  fs::copy_file(one / "in.7z", two / "in.7z");

  const std::vector<std::string> switches = {"/nobcj2", "/noarm",   "/noarmt", "/noarm64",
                                             "/noppc",  "/nosparc", "/noia64", "/noriscv"};
  // Only the folder and the job count vary between calls, so a difference in the results points to
  // the job count.
  auto run_with = [&](const char* jobs, const temp_folder& folder) {
    std::vector<std::string> args = switches;
    args.push_back(jobs);
    args.push_back("in");
    return run_quillmark(args, folder.path());
  };
  const program_output serial = run_with("/j1", one);
  const program_output parallel = run_with("/j2", two);
  ASSERT_EQ(serial.status, 0) << serial.err;
  ASSERT_EQ(parallel.status, 0) << parallel.err;
  EXPECT_EQ(decision_lines(parallel.out), decision_lines(serial.out));
  // Equal bytes ask more than equal contents: archives that extract alike but were packed
  // differently fail here.
  EXPECT_EQ(read_file(two / "in (qlmk final best).7z"), read_file(one / "in (qlmk final best).7z"));
  // The exact list also fails on any records, checkpoint or temporary file the two-job run leaves
  // behind.
  EXPECT_EQ(folder_names(two.path()), (std::vector<std::string>{"in (qlmk final best).7z", "in.7z"}));
}

}  // namespace
}  // namespace qm
