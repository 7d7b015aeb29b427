#include "platform/memory.h"

namespace qm {

std::uint64_t memory_budget_bytes() {
  const std::uint64_t available = available_memory_bytes();
  if (available == 0) return UINT64_MAX;  // unknown: let the run count alone decide
  return available / 10 * 8;
}

}  // namespace qm
