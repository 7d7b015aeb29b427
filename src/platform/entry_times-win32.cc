#include <windows.h>

#include <chrono>
#include <system_error>

#include "platform/entry_status.h"
#include "platform/entry_times.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// FILETIME counts 100 ns from 1601; 11644473600 seconds lie between 1601 and 1970.
constexpr std::int64_t filetime_1970 = 116444736000000000LL;

FILETIME file_time(std::int64_t ns) {
  const auto ticks = static_cast<std::uint64_t>(ns / 100 + filetime_1970);
  FILETIME time{};
  time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

std::int64_t time_ns(const FILETIME& time) {
  const auto ticks = static_cast<std::int64_t>(static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
  return (ticks - filetime_1970) * 100;
}

// The entry itself, a link's own times for a link; the folder too.
HANDLE open_entry(const fs::path& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

struct probe_times {
  std::int64_t created = 0, accessed = 0;
};

std::optional<probe_times> read_probe_times(const fs::path& path) {
  const HANDLE handle = open_entry(path, FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  FILETIME created{}, accessed{}, modified{};
  const bool read = GetFileTime(handle, &created, &accessed, &modified) != 0;
  CloseHandle(handle);
  if (!read) return std::nullopt;
  return probe_times{time_ns(created), time_ns(accessed)};
}

// What 7-Zip does to a file it adds with "-ssp": it lists the folder, then opens the file,
// tells the system to leave its access time alone, and reads it.
bool read_as_the_archiver_does(const fs::path& folder, const fs::path& file) {
  WIN32_FIND_DATAW found{};
  const HANDLE listing = FindFirstFileW((folder / L"*").c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return false;
  while (FindNextFileW(listing, &found)) {
  }
  FindClose(listing);
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FILETIME unchanged{0xFFFFFFFFu, 0xFFFFFFFFu};
  SetFileTime(handle, nullptr, &unchanged, nullptr);
  char bytes[64];
  DWORD got = 0;
  while (ReadFile(handle, bytes, sizeof bytes, &got, nullptr) && got > 0) {
  }
  CloseHandle(handle);
  return true;
}

}  // namespace

bool set_entry_times(const fs::path& path, const entry_times& times) {
  const HANDLE handle = open_entry(path, FILE_WRITE_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FILETIME created{}, accessed{}, modified{};
  if (times.created_ns) created = file_time(*times.created_ns);
  if (times.accessed_ns) accessed = file_time(*times.accessed_ns);
  if (times.modified_ns) modified = file_time(*times.modified_ns);
  const bool set = SetFileTime(handle, times.created_ns ? &created : nullptr, times.accessed_ns ? &accessed : nullptr,
                               times.modified_ns ? &modified : nullptr) != 0;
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

void probe_kept_times(carried_metadata& carried, const fs::path& folder) {
  if (!carried.creation_times && !carried.access_times) return;
  const fs::path probe = folder / L".qlmk-times-probe";
  const fs::path file = probe / L"f";
  std::error_code error;
  fs::create_directory(probe, error);
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool made = handle != INVALID_HANDLE_VALUE;
  if (made) {
    DWORD written = 0;
    made = WriteFile(handle, "probe", 5, &written, nullptr) && written == 5;
    CloseHandle(handle);
  }
  // Times days old, as an archive's are, the creation before the modification: a system
  // that updates an access time on reading does so for these.
  constexpr std::int64_t day_ns = 86400LL * 1000000000LL;
  const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  const std::int64_t old_ns = now_ns / 100 * 100 - 3 * day_ns;
  const entry_times times{.created_ns = old_ns - 2 * day_ns, .accessed_ns = old_ns, .modified_ns = old_ns - day_ns};
  made = made && set_entry_times(file, times) && set_entry_times(probe, times);
  const auto file_set = made ? read_probe_times(file) : std::nullopt;
  const bool read = made && read_as_the_archiver_does(probe, file);
  const auto file_read = read ? read_probe_times(file) : std::nullopt;
  const auto folder_read = read ? read_probe_times(probe) : std::nullopt;
  carried.creation_times = carried.creation_times && file_set && file_set->created == *times.created_ns;
  carried.access_times = carried.access_times && file_read && folder_read && file_read->accessed == old_ns &&
                         folder_read->accessed == old_ns;
  fs::remove_all(probe, error);
}

std::optional<std::uint32_t> read_windows_attributes(const fs::path& path) {
  // A link's own attributes, as 7-Zip reads them when it lists a folder.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return static_cast<std::uint32_t>(attributes);
}

}  // namespace qm
