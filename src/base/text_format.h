#pragma once
// printf-style composition into a growing string: no composed text is ever cut.
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

// MinGW's printf attribute means Microsoft's formats, which lack %zu; the C++ runtime there
// formats as GNU does, so check against that.
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
format_text(const char* format, ...);

// "1 file", "2 files": a count and the noun, plural (with "s") unless the count is 1.
std::string counted(std::uint64_t count, std::string_view noun);

// A program's error output on one line: line ends, tabs and backspaces become one space.
std::string one_line(const std::string& text);

// What a terminal shows of a line that was rewritten in place: the text after its last
// carriage return (all of it when it has none).
std::string_view after_last_return(std::string_view line);

}  // namespace qm
