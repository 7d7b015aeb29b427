#include "sevenzip/unfinished_archive.h"

#include <string>

#include "base/archive_paths.h"
#include "platform/file_utils.h"

namespace qm {

std::filesystem::path archiver_temporary(const std::filesystem::path& archive) {
  return path_from_text(path_text(archive) + std::string(archiver_temporary_suffix));
}

void remove_scratch(const std::filesystem::path& archive) {
  if (archive.empty()) return;
  remove_file(archive);
  remove_file(archiver_temporary(archive));
}

}  // namespace qm
