#include "platform/file_utils.h"

#include <fstream>

#include "base/errors.h"
#include "platform/file_replace.h"
#include "platform/folder_access.h"

namespace qm {
namespace fs = std::filesystem;

std::optional<std::uint64_t> try_measure_size(const fs::path& path) {
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(path, error))) {
    const fs::path target = fs::read_symlink(path, error);
    if (error) return std::nullopt;
    return target.native().size();
  }
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return std::nullopt;
  const auto end = file.tellg();
  if (end < 0) return std::nullopt;
  return static_cast<std::uint64_t>(end);
}

std::optional<std::uint64_t> status_size(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

std::uint64_t measure_size(const fs::path& path) {
  const auto size = try_measure_size(path);
  if (!size) fatal_size_failure();
  return *size;
}

void remove_file(const fs::path& path) {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  // Folders are ruled out here because fs::remove would also delete an empty one.
  if (error || status.type() == fs::file_type::directory || status.type() == fs::file_type::not_found) return;
  fs::remove(path, error);
}

bool remove_tree(const fs::path& path, std::error_code& error) {
  allow_removal(path);
  fs::remove_all(path, error);  // removes links, never what they point to
  return !error;
}

bool rename_replacing(const fs::path& source, const fs::path& destination) {
  // Checked without following, so a link whose target is gone can still be renamed.
  return exists_no_follow(source) && replace_file(source, destination);
}

bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

bool exists_no_follow(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

}  // namespace qm
