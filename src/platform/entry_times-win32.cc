#include <windows.h>

#include "platform/entry_status.h"
#include "platform/entry_times.h"

namespace qm {
namespace {

FILETIME file_time(std::int64_t ns) {
  // FILETIME counts 100 ns from 1601; 11644473600 seconds lie between 1601 and 1970.
  const auto ticks = static_cast<std::uint64_t>(ns / 100 + 116444736000000000LL);
  FILETIME time{};
  time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

}  // namespace

bool set_entry_times(const std::filesystem::path& path, std::optional<std::int64_t> accessed_ns,
                     std::optional<std::int64_t> modified_ns) {
  HANDLE handle = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FILETIME accessed{}, modified{};
  if (accessed_ns) accessed = file_time(*accessed_ns);
  if (modified_ns) modified = file_time(*modified_ns);
  const bool set = SetFileTime(handle, nullptr, accessed_ns ? &accessed : nullptr, modified_ns ? &modified : nullptr) != 0;
  CloseHandle(handle);
  return set;
}

std::int64_t instant_of_listed_time(std::int64_t listed_ns) {
  // 7-Zip for Windows prints every time with the bias in force now (FileTimeToLocalFileTime).
  return listed_ns - local_time_offset_seconds() * 1000000000LL;
}

carried_metadata metadata_this_system_carries() {
  return {.creation_times = true, .access_times = true, .unix_modes = false, .windows_attributes = true};
}

}  // namespace qm
