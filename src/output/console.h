#pragma once
// The one console the program writes to: result lines, the status line with its
// progress bar, and error messages. Safe to use from several threads.
//
// Progress (the status line, its figures and bar, the carriage returns that rewrite it)
// is drawn only where someone watches: on a terminal, or when asked for ("/progress").
// Result lines are the same bytes either way, each on its own line, so a log holds
// exactly the lines a terminal keeps.
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal.h"

namespace qm {

struct output_mode {
  bool quiet = false;           // only warnings, errors and summaries; no status line
  bool force_progress = false;  // draw the status line even when not on a terminal (or quiet)
};

class console {
 public:
  using writer = std::function<void(std::string_view)>;

  // Writes to the process's standard output and error, with colour on terminals.
  console();
  // Writes to the given sinks, without colour (tests); `terminal`: behave as on a terminal.
  console(writer out, writer err, bool terminal);

  void set_mode(const output_mode& mode);
  // Whether the status line is drawn at all.
  bool shows_progress() const;

  // A result line (or lines) to standard output; left out when quiet.
  void print(std::string_view text);
  // Lines that are printed even when quiet: a warning, or what a run achieved.
  void print_warning(std::string_view text);
  void print_summary(std::string_view text);
  // The warning lines printed since the last call, without their line ends (for the report).
  std::vector<std::string> take_warnings();
  // Text to standard error in bright red (on terminals).
  void print_error(std::string_view text);
  // Where the whole job stands ("[12/340 files] 35% 0:42:10 left"), asked for at every
  // redraw and shown first on the status line; none when empty.
  using status_source = std::function<std::string()>;
  void set_status_source(status_source source);

  // A trial begins, before its first bar: the prefix, then "\r" (with a status source,
  // the job's standing, the prefix and the label).
  void show_trial_start(std::string_view prefix, std::string_view label);
  // Redraws the status line: prefix, label, bar in bright yellow, two blanks, carriage return.
  void draw_status(std::string_view prefix, std::string_view label, std::string_view bar);
  // Blanks the status line: "\r", one blank per character of the label last drawn, ten
  // blanks for the bar, "\r". The console remembers that label, so callers need not.
  void clear_status_line();

  // From now on every text print() writes is also kept, until take_transcript() hands it
  // over (what a file's search printed, for its record).
  void start_transcript();
  std::string take_transcript();

 private:
  bool progress_shown() const { return (terminal_ && !mode_.quiet) || mode_.force_progress; }
  void write_line(std::string_view text);
  // The status line's text before the bar, cut to the terminal's width.
  std::string status_head(std::string_view prefix, std::string_view label, std::size_t room_after);
  void write_out(std::string_view text);
  void set_colour(console_colour colour);

  mutable std::mutex mutex_;
  writer out_;
  writer err_;
  bool terminal_ = false;  // standard output is a terminal
  bool colour_ = false;    // and colours can be switched on it
  output_mode mode_;
  status_source source_;
  std::size_t status_width_ = 0;  // width of the status line on screen, 0 when none
  std::string status_label_;      // the label last drawn, until the line is cleared
  bool transcribing_ = false;
  std::string transcript_;
  std::vector<std::string> warnings_;
};

// Shows where the archive stands on the status line for as long as it is processed.
class status_source_guard {
 public:
  status_source_guard(console& out, console::status_source source) : out_(out) {
    out_.set_status_source(std::move(source));
  }
  ~status_source_guard() { out_.set_status_source({}); }
  status_source_guard(const status_source_guard&) = delete;
  status_source_guard& operator=(const status_source_guard&) = delete;

 private:
  console& out_;
};

}  // namespace qm
