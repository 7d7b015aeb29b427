#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_utils.h"

namespace qm {

std::optional<std::string> write_refusal(const std::filesystem::path& folder) {
  // access() answers for the caller's own rights and reports a read-only file system
  // (EROFS) even to root, without making anything.
  if (access(folder.c_str(), W_OK | X_OK) == 0) return std::nullopt;
  return std::string(std::strerror(errno));
}

}  // namespace qm
