#include "platform/folder_access.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace qm {

std::optional<std::string> write_refusal(const std::filesystem::path& folder) {
  // Windows has no answer to "may I write here" short of trying: a file that deletes
  // itself when closed, under a name of this process.
  const std::filesystem::path probe = folder / (L".qlmk-write-test-" + std::to_wstring(GetCurrentProcessId()));
  const HANDLE handle = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A probe left by a run of the same process id that died: the folder is writable.
    if (error == ERROR_FILE_EXISTS) return std::nullopt;
    return std::system_category().message(static_cast<int>(error));
  }
  CloseHandle(handle);
  return std::nullopt;
}

void allow_removal(const std::filesystem::path& path) {
  // Neither a read-only file nor a read-only folder can be removed. A link or junction is
  // left as it is, and never entered.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return;
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error)) {
    allow_removal(entry->path());
  }
}

}  // namespace qm
