/*
 * Gives a test a folder of its own under the system's temporary folder, and writes and reads whole
 * files there with their bytes unchanged.
 */
#include "helpers/temp_folder.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

#include "base/archive_paths.h"

namespace qm::testing {
namespace fs = std::filesystem;

temp_folder::temp_folder() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  path_ = fs::temp_directory_path() / ("quillmark-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
  fs::create_directories(path_);
}

temp_folder::~temp_folder() {
  std::error_code error;
  // A test may have taken rights away from the folder, so the owner's are added back before the
  // removal; the error code keeps the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(path_, error);
}

fs::path temp_folder::operator/(const std::string& name) const { return path_ / path_from_text(name); }

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
}

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace qm::testing
