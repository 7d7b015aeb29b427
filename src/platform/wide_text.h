#pragma once
// UTF-8 and UTF-16 at the Windows system boundary: the program keeps its text in UTF-8
// and hands wide strings to the system, so that names outside the code page work.
#include <string>
#include <string_view>

namespace qm {

std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

}  // namespace qm
