#pragma once
// Replacing a file by another, as each system does it.
#include <filesystem>

namespace qm {

// The platform's rename over an existing file (per-platform files).
bool replace_file(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace qm
