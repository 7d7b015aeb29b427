#include <windows.h>

#include <filesystem>

#include "platform/program_location.h"
#include "base/archive_paths.h"
#include "platform/wide_text.h"

namespace qm {

// A bare name is looked up the way the process start looks for it (the program's folder,
// the current folder, the system folders, PATH); a path is taken from the current folder.
std::string program_location(const std::string& program) {
  const std::filesystem::path path = path_from_text(program);
  if (path.has_parent_path()) return path_text(std::filesystem::absolute(path).lexically_normal());
  const std::wstring name = wide_from_utf8(program);
  std::wstring found(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length =
        SearchPathW(nullptr, name.c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length == 0) return program;
    if (length < found.size()) return utf8_from_wide(std::wstring_view(found.data(), length));
    found.resize(length);
  }
  return program;
}

}  // namespace qm
