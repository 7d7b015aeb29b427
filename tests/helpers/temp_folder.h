#pragma once
// A fresh folder per test, removed afterwards.
#include <filesystem>
#include <string>

namespace qm::testing {

class temp_folder {
 public:
  temp_folder();
  ~temp_folder();
  const std::filesystem::path& path() const { return path_; }
  // `name` is UTF-8 text, on every platform.
  std::filesystem::path operator/(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);

}  // namespace qm::testing
