#include <cstring>
#include <string>

#include "platform/file_utils.h"

namespace qm {

// The wide form opens names outside the code page; a mode is plain ASCII.
std::FILE* open_file_stream(const std::filesystem::path& path, const char* mode) {
  const std::wstring wide_mode(mode, mode + std::strlen(mode));
  return _wfopen(path.c_str(), wide_mode.c_str());
}

}  // namespace qm
