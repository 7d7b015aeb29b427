// What a file's record keeps of its printed lines, and how they are shown again.
#include "cli/resume.h"

#include <gtest/gtest.h>

#include <functional>

#include "search/file_records.h"

namespace qm {
namespace {

TEST(Resume, RecordKeepsResultLinesWithoutProgressFigures) {
  EXPECT_EQ(result_lines("-> No Filter - best: 37719\n  0.0% \r  3.2% \r-> Delta 4 - best 29070\n 9.7% \r 12.9% \r"),
            "-> No Filter - best: 37719\n-> Delta 4 - best 29070\n");
  EXPECT_EQ(result_lines("  0.0% \r\n"), "");
  EXPECT_EQ(result_lines(""), "");
}

TEST(Resume, RecalledLinesAreMarked) {
  EXPECT_EQ(recalled_text("-> No Filter - best: 1\n--> Deflate - best: 0\n"),
            "[recorded] -> No Filter - best: 1\n[recorded] --> Deflate - best: 0\n");
  EXPECT_EQ(recalled_text(""), "");
}

TEST(Resume, TimingLineGivesTheRecordsShareOfTheWallTime) {
  EXPECT_EQ(records_timing_line(0.25, 100.0),
            "Records: 0.250 s (0.25%) hashing, reading and writing records and checkpoints\n");
  EXPECT_EQ(records_timing_line(0.0, 0.0),
            "Records: 0.000 s (0.00%) hashing, reading and writing records and checkpoints\n");
}

// Records are kept by the search settings of a run; what only the command line reads
// must not make a later run search again.
TEST(Resume, CommandLineOnlySettingsLeaveTheSearchKeyAlone) {
  const run_settings base;
  const std::vector<std::pair<const char*, std::function<void(run_settings&)>>> neutral = {
      {"/j", [](run_settings& s) { s.jobs = 7; }},
      {"/skipdir", [](run_settings& s) { s.skip_dirs = true; }},
      {"/timing", [](run_settings& s) { s.show_timing = true; }},
      {"/keep", [](run_settings& s) { s.keep_records = true; }},
      {"/shard", [](run_settings& s) { s.shard_index = 1, s.shard_count = 3; }},
  };
  for (const auto& [what, change] : neutral) {
    run_settings changed = base;
    change(changed);
    EXPECT_EQ(per_file_search_key(changed), per_file_search_key(base)) << what;
  }
}

}  // namespace
}  // namespace qm
