/*
 * Answers terminal queries with isatty and the window-size ioctl, and changes colour by writing
 * escape sequences into the same stdio stream as the text.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/terminal.h"

namespace qm {

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) != 0; }
bool stderr_is_terminal() { return isatty(STDERR_FILENO) != 0; }

std::size_t terminal_columns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void switch_terminal_colour(int stream, console_colour colour) {
  const char* code = "\x1b[0m";
  if (colour == console_colour::bright_yellow) code = "\x1b[93m";
  if (colour == console_colour::bright_red) code = "\x1b[91m";
  std::FILE* target = stream == 2 ? stderr : stdout;
  // Going through stdio's buffer keeps the code behind text already printed there.
  std::fputs(code, target);
  std::fflush(target);
}

}  // namespace qm
