#pragma once
#include <cstdint>

namespace qm {

// Memory that new processes can use now, in bytes (0 when unknown).
std::uint64_t available_memory_bytes();
// What concurrent archiver runs may use together: most of what is available, with headroom.
std::uint64_t memory_budget_bytes();

}  // namespace qm
