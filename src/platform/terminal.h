#pragma once
// The terminal behind the standard streams: whether there is one, its width, its colours.
#include <cstddef>

namespace qm {

enum class console_colour { normal, bright_yellow, bright_red };

bool stdout_is_terminal();
bool stderr_is_terminal();
// The width of the terminal behind standard output; 0 when unknown.
std::size_t terminal_columns();
// Switches the colour of the given standard stream (1 or 2) on a terminal.
void switch_terminal_colour(int stream, console_colour colour);

}  // namespace qm
