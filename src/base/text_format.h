#pragma once
// printf-style composition into a growing string: no composed text is ever cut.
#include <string>

namespace qm {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
format_text(const char* format, ...);

}  // namespace qm
