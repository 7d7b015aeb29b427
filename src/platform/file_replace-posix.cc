#include "platform/file_replace.h"

#include <cstdio>

namespace qm {

bool replace_file(const std::filesystem::path& source, const std::filesystem::path& destination) {
  // rename() replaces a file or a link in one step and refuses a folder.
  return std::rename(source.c_str(), destination.c_str()) == 0;
}

}  // namespace qm
