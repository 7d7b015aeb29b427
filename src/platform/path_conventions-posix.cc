/*
 * Treats only "/" as a separator, so native text passes through unchanged.
 */
#include "platform/path_conventions.h"

namespace qm {

bool is_path_separator(char c) { return c == '/'; }

std::string with_slash_separators(std::string native) { return native; }

bool slash_may_begin_a_path() { return true; }

}  // namespace qm
