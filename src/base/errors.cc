/*
 * Throws fatal_error with the fixed size-failure text and the caller's detail.
 */
#include "base/errors.h"

namespace qm {

void fatal_size_failure(const std::string& detail) { throw fatal_error(std::string(size_failure_message) + detail); }

}  // namespace qm
