#include "platform/file_stream.h"

namespace qm {

std::FILE* open_file_stream(const std::filesystem::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

}  // namespace qm
