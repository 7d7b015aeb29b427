#include "base/text_format.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(AfterLastReturn, IsWhatATerminalShowsOfALineRewrittenInPlace) {
  EXPECT_EQ(after_last_return(""), "");
  EXPECT_EQ(after_last_return("Trial 0 - best: 5"), "Trial 0 - best: 5");
  EXPECT_EQ(after_last_return("  0.0% \r  0.0% Trial 0=====  \rTrial 0 - best: 5"), "Trial 0 - best: 5");
  EXPECT_EQ(after_last_return("status line\r"), "");
}

// A run of them becomes one blank; none is left at either end.
TEST(OneLine, TurnsLineEndsTabsAndBackspacesIntoBlanks) {
  EXPECT_EQ(one_line("\nERROR: no space\r\nleft\tnow\b"), "ERROR: no space left now");
}

// "1 files" reads as a slip.
TEST(Counted, TheNounIsSingularForOneAlone) {
  EXPECT_EQ(counted(0, "file"), "0 files");
  EXPECT_EQ(counted(1, "file"), "1 file");
  EXPECT_EQ(counted(2, "file"), "2 files");
}

}  // namespace
}  // namespace qm
