/*
 * Reports the free physical memory, or 0 when the query fails.
 */
#include <windows.h>

#include "platform/memory.h"

namespace qm {

std::uint64_t available_memory_bytes() {
  MEMORYSTATUSEX status{};
  // The call fails unless the structure's size is set first.
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullAvailPhys;
}

}  // namespace qm
