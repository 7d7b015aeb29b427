#include <windows.h>

#include <ctime>

#include "platform/entry_status.h"

namespace qm {

std::optional<entry_status> read_entry_status(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // Reads the entry itself: for a link, the link's own times, never its target's.
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  entry_status status;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    status.kind = entry_kind::link;
  } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    status.kind = entry_kind::folder;
  } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
    status.kind = entry_kind::special;
  }
  status.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  const std::int64_t ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime)
                                                        << 32) |
                                                       data.ftLastWriteTime.dwLowDateTime);
  // FILETIME counts 100 ns from 1601; 11644473600 seconds lie between 1601 and 1970.
  status.modified_ns = (ticks - 116444736000000000LL) * 100;
  return status;
}

std::int64_t local_time_offset_seconds() {
  // The archiver converts with the bias in force now, as FileTimeToLocalFileTime does.
  const __time64_t now = _time64(nullptr);
  std::tm local{};
  std::tm utc{};
  _localtime64_s(&local, &now);
  _gmtime64_s(&utc, &now);
  return static_cast<std::int64_t>(_mkgmtime64(&local) - _mkgmtime64(&utc));
}

}  // namespace qm
