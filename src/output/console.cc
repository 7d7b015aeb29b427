#include "output/console.h"

#include <algorithm>
#include <utility>

#include "platform/subprocess.h"
#include "output/progress.h"

namespace qm {
namespace {

void write_stream(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

console::console()
    // Once interrupted, nothing more goes to standard output: a pipe nobody reads would hold
    // every line, and what is left to say of the run goes to standard error.
    : out_([](std::string_view text) {
        if (!interrupt_requested()) write_stream(stdout, text);
      }),
      err_([](std::string_view text) { write_stream(stderr, text); }),
      terminal_(stdout_is_terminal()),
      colour_(terminal_) {}

console::console(writer out, writer err, bool terminal)
    : out_(std::move(out)), err_(std::move(err)), terminal_(terminal) {}

void console::set_mode(const output_mode& mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

bool console::shows_progress() const {
  std::lock_guard lock(mutex_);
  return progress_shown();
}

void console::write_out(std::string_view text) { out_(text); }

void console::set_colour(console_colour colour) {
  if (colour_) switch_terminal_colour(1, colour);
}

void console::print(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (transcribing_) transcript_ += text;  // also when quiet: the records keep every line
  if (!mode_.quiet) write_line(text);
}

void console::print_warning(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (transcribing_) transcript_ += text;
  write_line(text);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) warnings_.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::vector<std::string> console::take_warnings() {
  std::lock_guard lock(mutex_);
  return std::exchange(warnings_, {});
}

void console::print_summary(std::string_view text) {
  std::lock_guard lock(mutex_);
  write_line(text);
}

void console::write_line(std::string_view text) {
  // On a terminal a result line replaces the status line as a whole, so that no
  // remains of a longer status line stand after it.
  if (terminal_ && status_width_ > 0) {
    write_out("\r" + std::string(status_width_, ' ') + "\r");
    status_width_ = 0;
  }
  write_out(text);
}

void console::start_transcript() {
  std::lock_guard lock(mutex_);
  transcribing_ = true;
  transcript_.clear();
}

std::string console::take_transcript() {
  std::lock_guard lock(mutex_);
  transcribing_ = false;
  return std::exchange(transcript_, {});
}

void console::print_error(std::string_view text) {
  std::lock_guard lock(mutex_);
  const bool colour = colour_ && stderr_is_terminal();
  if (colour) switch_terminal_colour(2, console_colour::bright_red);
  err_(text);
  if (colour) switch_terminal_colour(2, console_colour::normal);
}

void console::set_status_source(status_source source) {
  std::lock_guard lock(mutex_);
  source_ = std::move(source);
}

std::string console::status_head(std::string_view prefix, std::string_view label, std::size_t room_after) {
  std::string head = source_ ? source_() : std::string();
  if (!head.empty()) head += "  ";
  head += prefix;
  head += label;
  // A line longer than the terminal would wrap, and the carriage return would then
  // rewrite only its last part.
  const std::size_t columns = terminal_ ? terminal_columns() : 0;
  if (columns > room_after + 1 && head.size() > columns - room_after - 1) head.resize(columns - room_after - 1);
  return head;
}

void console::show_trial_start(std::string_view prefix, std::string_view label) {
  std::lock_guard lock(mutex_);
  if (!progress_shown()) return;
  if (!source_) {
    if (!prefix.empty()) write_out(std::string(prefix) + "\r");
    return;
  }
  const std::string head = status_head(prefix, label, 0);
  const std::size_t width = std::max(head.size(), status_width_);
  write_out("\r" + head + std::string(width - head.size(), ' ') + "\r");
  status_width_ = head.size();
}

void console::draw_status(std::string_view prefix, std::string_view label, std::string_view bar) {
  std::lock_guard lock(mutex_);
  if (!progress_shown()) return;
  const std::string head = status_head(prefix, label, bar.size() + 2);
  write_out(head);
  set_colour(console_colour::bright_yellow);
  write_out(std::string(bar) + "  ");
  set_colour(console_colour::normal);
  // Blank what a longer line before left behind.
  const std::size_t width = head.size() + bar.size() + 2;
  write_out(std::string(status_width_ > width ? status_width_ - width : 0, ' ') + "\r");
  status_width_ = width;
  status_label_ = label;
}

void console::clear_status_line() {
  std::lock_guard lock(mutex_);
  if (!progress_shown()) return;
  write_out("\r" + std::string(status_label_.size() + progress_bar_width, ' ') + "\r");
  if (terminal_ && status_width_ > status_label_.size() + progress_bar_width) {
    write_out(std::string(status_width_, ' ') + "\r");
  }
  status_width_ = 0;
  status_label_.clear();
}

}  // namespace qm
