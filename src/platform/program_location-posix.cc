#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/program_location.h"

namespace qm {

// A name without "/" is looked up in PATH, as posix_spawnp does; a path with a folder
// part is taken from the current folder.
std::string program_location(const std::string& program) {
  if (program.find('/') != std::string::npos) return std::filesystem::absolute(program).lexically_normal().string();
  const char* path = std::getenv("PATH");
  if (path == nullptr) return program;
  std::string_view folders(path);
  while (true) {
    const std::size_t end = folders.find(':');
    std::string candidate(folders.substr(0, end));
    if (candidate.empty()) candidate.push_back('.');  // an empty entry is the current folder
    candidate += '/';
    candidate += program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string_view::npos) return program;
    folders.remove_prefix(end + 1);
  }
}

}  // namespace qm
