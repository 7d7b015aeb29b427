#include "helpers/real_readers.h"

#include <filesystem>

#include "base/archive_paths.h"

namespace qm::testing {
namespace fs = std::filesystem;
namespace {

const std::string fetched_7za = SEVEN_ZIP_16_02_BINARY;
// py7zr 0.11 never ends on some chains it cannot decode (IA64 in front of LZMA): it is stopped
// after far longer than it takes for the small archives the tests make.
constexpr const char* reader_time_limit = "10";

bool runs(const std::string& program, const std::vector<std::string>& args) {
  return run_binary(program, args).status == 0;
}

}  // namespace

const std::vector<std::string>& real_reader_names() {
  static const std::vector<std::string> names = {"1602", "jbinding", "libarchive", "unar", "py7zr0.11"};
  return names;
}

std::optional<std::string> missing_real_reader(std::string_view name) {
  if (name == "1602" || name == "jbinding") {
    if (!fs::exists(fetched_7za))
      return "7-Zip 16.02 is not fetched (scripts/fetch-7zip.sh BUILD_DIR old): " + fetched_7za;
  } else if (name == "libarchive") {
    if (!runs("bsdtar", {"--version"})) return std::string("no bsdtar (libarchive-tools)");
  } else if (name == "unar") {
    if (!runs("unar", {"-v"})) return std::string("no unar (package unar)");
  } else if (name == "py7zr0.11") {
    if (!runs("/usr/bin/py7zr", {"--version"})) return std::string("no /usr/bin/py7zr (python3-py7zr)");
  } else {
    return "no real reader for " + std::string(name);
  }
  return std::nullopt;
}

program_output extract_with_real_reader(std::string_view name, const fs::path& archive, const fs::path& folder) {
  const std::string from = path_text(archive), into = path_text(folder);
  if (name == "libarchive") return run_binary("bsdtar", {"-x", "-f", from, "-C", into});
  if (name == "unar") return run_binary("timeout", {reader_time_limit, "unar", "-q", "-D", "-o", into, from});
  if (name == "py7zr0.11") return run_binary("timeout", {reader_time_limit, "/usr/bin/py7zr", "x", from, into});
  return run_binary(fetched_7za, {"x", "-y", "-o" + into, from});
}

}  // namespace qm::testing
