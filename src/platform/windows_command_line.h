#pragma once
// The command line of a Windows process, built from a program and an argument list so
// that the program receives exactly those arguments. Portable, so that it is tested
// everywhere; only the Windows runner uses it.
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// One argument, quoted when it must be, by the rules the Microsoft C runtime splits a
// command line with (and CommandLineToArgvW too). Trailing backslashes stay outside the
// quotes, so that 7-Zip's own splitter, which knows quotes but no backslash escapes,
// reads every valid file name the same way.
std::string quote_windows_argument(std::string_view argument);

// The program (always quoted: the first word follows other rules) and the arguments.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace qm
