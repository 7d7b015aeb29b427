/*
 * Chooses the default archiver by searching PATH: "7z" when it is there and "7zz" is not,
 * otherwise "7zz", even if neither is found.
 */
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/settings.h"

namespace qm {
namespace {

bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view folders(path);
  while (true) {
    const std::size_t end = folders.find(':');
    std::string folder(folders.substr(0, end));
    // In PATH, an empty entry means the current directory.
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + std::string(program);
    if (access(candidate.c_str(), X_OK) == 0) return true;
    // Tested after the lookup, so the last folder is searched too.
    if (end == std::string_view::npos) return false;
    folders.remove_prefix(end + 1);
  }
}

}  // namespace

std::string default_archiver_path() { return on_path("7zz") || !on_path("7z") ? "7zz" : "7z"; }

}  // namespace qm
