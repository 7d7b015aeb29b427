#include "platform/file_stream.h"

#include <cstring>
#include <string>

namespace qm {

// The wide form opens names outside the code page; a mode is plain ASCII.
std::FILE* open_file_stream(const std::filesystem::path& path, const char* mode) {
  const std::wstring wide_mode(mode, mode + std::strlen(mode));
  return _wfopen(path.c_str(), wide_mode.c_str());
}

}  // namespace qm
