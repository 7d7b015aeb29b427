#pragma once
// How paths are written as text on this platform, where it matters to the program.
#include <string>

namespace qm {

// Whether the character separates the levels of a path: "/", and on Windows "\" as well.
bool is_path_separator(char c);
// A path written with this platform's separators, with "/" between its levels. A "\" is
// a separator only on Windows; elsewhere it is part of a name and stays.
std::string with_slash_separators(std::string native);
// Whether a command-line argument that begins with "/" may name a file: it may on POSIX
// systems (an absolute path); on Windows such an argument is always a switch.
bool slash_may_begin_a_path();

}  // namespace qm
