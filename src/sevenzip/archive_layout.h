#pragma once
// Whether a file is a whole 7z archive by its own account: its start header says where the
// archive ends. A run that reports success may still leave an archive cut short (a disk or a
// file system that failed under it); measured as it is, such an archive would look small.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qm {

// What is wrong with a file of `size` bytes that should be a 7z archive: empty, without the 7z
// signature, or not of the length its start header gives; nothing when it is whole.
std::optional<std::string> seven_zip_layout_problem(const std::filesystem::path& path, std::uint64_t size);

}  // namespace qm
