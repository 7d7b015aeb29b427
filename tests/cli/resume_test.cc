// What a file's record keeps of its printed lines, and how they are shown again.
#include "cli/resume.h"

#include <gtest/gtest.h>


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

}  // namespace
}  // namespace qm
