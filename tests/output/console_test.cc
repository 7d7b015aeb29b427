#include "output/console.h"

#include <gtest/gtest.h>

#include "helpers/console_capture.h"

namespace qm {
namespace {

using testing::capture_target;
using testing::console_capture;

// What a series of trials does to the console: a prefix, a bar, a result line, a clear.
void write_a_series(console& out) {
  out.print("[1/1] File: a.txt\n");
  out.show_trial_start("  0.0% ", "Delta 2");
  out.draw_status("  0.0% ", "Delta 2", "=====     ");
  out.print("-> Delta 2 - best 120\n");
  out.show_trial_start(" 50.0% ", "Delta 3 [2 running]");
  out.draw_status(" 50.0% ", "Delta 3 [2 running]", "==        ");
  out.clear_status_line();
  out.print("Result: 130 -> 120 bytes (-7.7%)\n");
}

const std::string result_text = "[1/1] File: a.txt\n-> Delta 2 - best 120\nResult: 130 -> 120 bytes (-7.7%)\n";

TEST(Console, ALogGetsTheResultLinesAloneAndATerminalKeepsTheSameLines) {
  console_capture log(capture_target::log_file), terminal(capture_target::terminal),
      forced(capture_target::progress_pipe);
  for (auto* capture : {&log, &terminal, &forced}) write_a_series(capture->get());

  EXPECT_EQ(log.out(), result_text);  // no carriage return, no figure, no bar
  EXPECT_FALSE(log.get().shows_progress());
  EXPECT_EQ(terminal.visible_lines(), log.visible_lines());
  EXPECT_NE(terminal.out().find("Delta 3 [2 running]=="), std::string::npos);
  EXPECT_EQ(forced.visible_lines(), log.visible_lines());
  EXPECT_NE(forced.out().find(" 50.0% \r"), std::string::npos);
  EXPECT_TRUE(forced.get().shows_progress());
}

TEST(Console, QuietKeepsWarningsSummariesAndErrorsOnly) {
  for (const auto target : {capture_target::log_file, capture_target::terminal}) {
    console_capture quiet(target);
    quiet.get().set_mode({.quiet = true});
    write_a_series(quiet.get());
    quiet.get().print_warning("Warning: a folder time was not kept\n");
    quiet.get().print_summary("Total: 1 archive\n");
    quiet.get().print_error("ERROR: b: not an archive\n");
    EXPECT_EQ(quiet.out(), "Warning: a folder time was not kept\nTotal: 1 archive\n");
    EXPECT_EQ(quiet.err(), "ERROR: b: not an archive\n");
  }
}

TEST(Console, ATerminalBlanksTheStatusLineBeforeAResultLine) {
  console_capture terminal(capture_target::terminal);
  terminal.get().draw_status(" 12.5% ", "BCJ", "====      ");
  terminal.get().print("done\n");
  EXPECT_EQ(terminal.out(), " 12.5% BCJ====        \r\r" + std::string(22, ' ') + "\rdone\n");
}

TEST(Console, TranscriptKeepsWhatASearchPrintedAlsoWhenQuiet) {
  for (const bool quiet : {false, true}) {
    console_capture log(capture_target::log_file);
    log.get().set_mode({.quiet = quiet});
    log.get().print("before\n");
    log.get().start_transcript();
    write_a_series(log.get());
    log.get().print_warning("Delta 4 - failed: no memory\n");
    log.get().print_summary("Result: not part of it\n");
    EXPECT_EQ(log.get().take_transcript(), result_text + "Delta 4 - failed: no memory\n") << quiet;
    log.get().print("after\n");
    EXPECT_EQ(log.get().take_transcript(), "") << "nothing after the transcript was taken";
  }
}

}  // namespace
}  // namespace qm
