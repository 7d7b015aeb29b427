/*
 * Asks the console API about the standard handles and sets colours as console attributes, outside
 * the text stream. The handle is looked up anew on each call, through standard_handle.
 */
#include <windows.h>

#include <cstdio>

#include "platform/terminal.h"

namespace qm {
namespace {

HANDLE standard_handle(int stream) { return GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE); }

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  // GetConsoleMode fails for a file or a pipe, so redirected output does not count as a terminal.
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

WORD attribute_of(console_colour colour) {
  switch (colour) {
    case console_colour::bright_yellow:
      return FOREGROUND_INTENSITY | FOREGROUND_RED | FOREGROUND_GREEN;
    case console_colour::bright_red:
      return FOREGROUND_INTENSITY | FOREGROUND_RED;
    case console_colour::normal:
      break;
  }
  // Normal is this fixed grey, not the colour the console had before.
  return FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;  // light grey
}

}  // namespace

bool stdout_is_terminal() { return is_console(standard_handle(1)); }
bool stderr_is_terminal() { return is_console(standard_handle(2)); }

std::size_t terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(standard_handle(1), &info) == 0) return 0;
  // Both edges are inclusive: Left 0 and Right 119 give 120 columns. The visible window counts
  // here, not the buffer, which can be wider.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

void switch_terminal_colour(int stream, console_colour colour) {
  // Text still buffered must come out in the colour it was written in.
  std::fflush(stream == 2 ? stderr : stdout);
  SetConsoleTextAttribute(standard_handle(stream), attribute_of(colour));
}

}  // namespace qm
