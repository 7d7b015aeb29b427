#include "platform/path_conventions.h"

#include <algorithm>

namespace qm {

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

// No Windows name holds "\", so every one is a separator.
std::string with_slash_separators(std::string native) {
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

bool slash_may_begin_a_path() { return false; }

}  // namespace qm
