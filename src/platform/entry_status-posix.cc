#include <sys/stat.h>

#include <ctime>

#include "platform/entry_status.h"

namespace qm {

std::optional<entry_status> read_entry_status(const std::filesystem::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return std::nullopt;
  entry_status status;
  if (S_ISREG(info.st_mode)) {
    status.kind = entry_kind::file;
  } else if (S_ISDIR(info.st_mode)) {
    status.kind = entry_kind::folder;
  } else if (S_ISLNK(info.st_mode)) {
    status.kind = entry_kind::link;
  } else {
    status.kind = entry_kind::special;
  }
  status.size = static_cast<std::uint64_t>(info.st_size);
  status.mode = static_cast<std::uint32_t>(info.st_mode & 0177777);
  status.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  return status;
}

std::int64_t local_time_offset_seconds() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::tm utc{};
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
  // timegm reads both broken-down times as UTC, so their difference is the offset, daylight saving
  // included: 14:00 local against 12:00 UTC gives 7200.
  return static_cast<std::int64_t>(timegm(&local) - timegm(&utc));
}

}  // namespace qm
