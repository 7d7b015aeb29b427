#pragma once
// Opening a C file stream by any name the system can hold.
#include <cstdio>
#include <filesystem>

namespace qm {

// std::fopen for any name the platform can hold (per-platform files); null when it fails.
std::FILE* open_file_stream(const std::filesystem::path& path, const char* mode);

}  // namespace qm
