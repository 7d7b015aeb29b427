#include "pipeline/reports/archive_progress.h"

#include <gtest/gtest.h>

#include "trials/progress_run.h"
#include "platform/runner.h"
#include "helpers/console_capture.h"
#include "helpers/scripted_runner.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using testing::console_capture;
using testing::scripted_runner;

constexpr std::uint64_t kib = 1024;

// Archiver runs through the scripted runner, each taking one second of a fake clock.
class timed_runs {
 public:
  timed_runs()
      : scripted_([this](const run_request&) {
          now_ += 1s;
          return std::optional<std::uint64_t>(0);
        }),
        counter_(scripted_),
        progress_([this] { return now_; }, [this] { return counter_.finished(); }) {}

  void run(int count) {
    for (int i = 0; i < count; ++i) run_with_progress(counter_, capture_.get(), run_request{"7zz", {"a"}, {}, {}}, "");
  }
  archive_progress& progress() { return progress_; }
  std::string status() const { return progress_.status_text(); }

 private:
  std::chrono::steady_clock::time_point now_{};
  scripted_runner scripted_;
  counting_runner counter_;
  archive_progress progress_;
  console_capture capture_;
};

TEST(ArchiveProgress, NothingWithoutABasisThenThePaceOfTheWorkDoneAndNeverBelowZero) {
  timed_runs job;
  archive_progress& progress = job.progress();
  EXPECT_EQ(job.status(), "");
  // Four files of 64 KiB: each weighs its bytes plus one run's overhead, 128 KiB.
  progress.start_files({64 * kib, 64 * kib, 64 * kib, 64 * kib});
  EXPECT_EQ(job.status(), "[0/4 files]");
  progress.start_file();
  job.run(10);
  EXPECT_EQ(job.status(), "[1/4 files]");  // no file done yet: no basis
  EXPECT_FALSE(progress.estimate().left);
  progress.finish_file();
  progress.plan_group(0, {20, 64 * kib});  // the first group, as the per-file phase plans it
  progress.start_file();
  // The other three files at 10 s each, and the group so far (20 runs of 128 KiB) scaled to
  // four files, at one second per 128 KiB compressed: 30 s + 80 s.
  EXPECT_EQ(job.status(), "[2/4 files] 8% 0:01:50 left");
  job.run(5);
  // Half of the second file is done by its runs: 2.5 files left at 15 s per 1.5 files.
  EXPECT_EQ(job.status(), "[2/4 files] 12% 0:01:45 left");
  job.run(5);
  progress.finish_file();
  for (int file = 3; file <= 4; ++file) {
    progress.start_file();
    job.run(10);
    progress.finish_file();
  }
  progress.plan_group(0, {20, 256 * kib});  // the group grew

  progress.start_groups();
  progress.start_group(0);
  // No run of the group phase yet: 20 runs of 320 KiB at the per-file pace.
  EXPECT_EQ(job.status(), "[1/1 groups] 44% 0:00:50 left");
  job.run(10);
  EXPECT_EQ(job.status(), "[1/1 groups] 83% 0:00:10 left");  // its own pace now
  job.run(10);
  EXPECT_EQ(job.status(), "[1/1 groups] 100% 0:00:00 left");
  job.run(5);  // runs beyond the plan (folder entries, the result's test)
  EXPECT_EQ(job.status(), "[1/1 groups] 100% 0:00:00 left");
  EXPECT_EQ(progress.estimate().left, 0s);
}

// Where a search stands when something ends it: the item named is the one still running,
// never read as done ("3/3 groups" while group 3 ran did).
TEST(ArchiveProgress, ThePositionNamesWhatIsStillRunning) {
  timed_runs job;
  archive_progress& progress = job.progress();
  EXPECT_EQ(progress.position_text(), "");
  progress.start_batched_files(5);
  EXPECT_EQ(progress.position_text(), "the per-file batches of 5 files");
  progress.start_files({10, 10, 10});
  progress.start_file();
  progress.finish_file();
  progress.start_file();
  EXPECT_EQ(progress.position_text(), "file 2 of 3");
  progress.plan_groups({{1, 10}, {1, 10}, {1, 10}});
  progress.start_groups();
  progress.start_group(2);
  EXPECT_EQ(progress.position_text(), "group 3 of 3");
}

TEST(ArchiveProgress, AnAbsurdEstimateIsNoEstimate) {
  timed_runs job;
  archive_progress& progress = job.progress();
  progress.start_files({0, std::uint64_t{1} << 40});
  progress.start_file();
  job.run(1);
  progress.finish_file();
  progress.start_file();
  // A terabyte at the pace of an empty file would take years.
  EXPECT_EQ(job.status(), "[2/2 files]");
  EXPECT_FALSE(progress.estimate().left);
}

// /fast searches the files in batch runs whose number is unknown: only the count shows; its
// group phase starts without the per-file pace and shows figures once it has its own.
TEST(ArchiveProgress, BatchedFilesShowTheirCountAndTheGroupsWaitForTheirOwnPace) {
  timed_runs job;
  archive_progress& progress = job.progress();
  progress.start_batched_files(3);
  job.run(4);
  EXPECT_EQ(job.status(), "[3 files in batches]");
  EXPECT_FALSE(progress.estimate().left);
  progress.plan_groups({{10, 64 * kib}, {10, 64 * kib}});
  progress.start_groups();
  progress.start_group(0);
  EXPECT_EQ(job.status(), "[1/2 groups]");
  job.run(5);
  // 5 of 20 planned runs in 5 s; the 4 s of batches count in the share done.
  EXPECT_EQ(job.status(), "[1/2 groups] 37% 0:00:15 left");
}

}  // namespace
}  // namespace qm
