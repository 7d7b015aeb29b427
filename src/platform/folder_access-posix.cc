#include "platform/folder_access.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qm {

std::optional<std::string> write_refusal(const std::filesystem::path& folder) {
  // access() answers for the caller's own rights and reports a read-only file system
  // (EROFS) even to root, without making anything.
  if (access(folder.c_str(), W_OK | X_OK) == 0) return std::nullopt;
  return std::string(std::strerror(errno));
}

void allow_removal(const std::filesystem::path& path) {
  // A folder's entries can be removed only while its owner may write and enter it.
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::symlink_status(path, error).type() != fs::file_type::directory) return;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
  for (fs::directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error)) {
    allow_removal(entry->path());
  }
}

}  // namespace qm
