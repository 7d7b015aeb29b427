#include "output/progress.h"

#include <gtest/gtest.h>

#include "helpers/console_capture.h"

namespace qm {
namespace {

TEST(ProgressBar, DrawsTheTensDigitAndRedrawsOnlyOnChange) {
  progress_bar bar;
  EXPECT_TRUE(bar.read_piece("\b\b\b\b 45% 1 + a.txt"));
  EXPECT_EQ(bar.text(), "====      ");
  EXPECT_FALSE(bar.read_piece("\b\b\b\b 47% 1 + a.txt"));
  EXPECT_TRUE(bar.read_piece("\b\b\b\b 50% 1 + a.txt"));
  EXPECT_EQ(bar.text(), "=====     ");
  EXPECT_TRUE(bar.read_piece("100%"));  // three digits: the character two before is "0"
  EXPECT_EQ(bar.text(), "          ");
}

TEST(ProgressBar, IgnoresPiecesWithoutAUsablePercentSign) {
  progress_bar bar;
  for (const char* piece : {"Scanning the drive", "%", "5% done", "9%  75%", "  7%"}) {
    EXPECT_FALSE(bar.read_piece(piece)) << piece;
    EXPECT_EQ(bar.text(), "          ") << piece;
  }
  EXPECT_TRUE(bar.read_piece("x 75% then 9%"));  // only the first sign counts
  EXPECT_EQ(bar.text(), "=======   ");
}

TEST(ProgressPieces, EndAtLineEndsAndAt1023Characters) {
  std::vector<std::string> pieces;
  const std::string long_line(2000, 'x');
  split_into_pieces("a\nbc\n" + long_line, [&](std::string_view piece) { pieces.emplace_back(piece); });
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0], "a\n");
  EXPECT_EQ(pieces[1], "bc\n");
  EXPECT_EQ(pieces[2].size(), 1023u);
  EXPECT_EQ(pieces[3].size(), 2000u - 1023u);
}

TEST(StatusLine, DrawAndClearWriteTheExactBytes) {
  testing::console_capture capture;
  capture.get().draw_status(" 12.5% ", "BCJ", "====      ");
  capture.get().clear_status_line();  // blanks "BCJ" and the bar
  capture.get().clear_status_line();  // nothing drawn since: the bar's width alone
  EXPECT_EQ(capture.out(), " 12.5% BCJ====        \r\r             \r\r          \r");
}

}  // namespace
}  // namespace qm
