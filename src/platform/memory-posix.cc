/*
 * Prefers the kernel's MemAvailable figure and falls back to counting free pages.
 */
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/memory.h"

namespace qm {

std::uint64_t available_memory_bytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t value = 0;
  std::string unit;
  while (meminfo >> key >> value >> unit) {
    // The file counts in units of 1024 bytes: 2048 becomes 2097152.
    if (key == "MemAvailable:") return value * 1024;
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace qm
