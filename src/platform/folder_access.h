#pragma once
// What may be done in a folder, as each system says it: removing what is below it, making files.
#include <filesystem>
#include <optional>
#include <string>

namespace qm {

// Lets everything below `path` be removed (per-platform files): on Unix a folder's owner may
// write and enter it, on Windows no entry is read-only. Never follows a link.
void allow_removal(const std::filesystem::path& path);
// Why no file can be made in the folder (a read-only file system, no permission), or
// nothing when files can be made there (per-platform files). Leaves nothing behind.
std::optional<std::string> write_refusal(const std::filesystem::path& folder);

}  // namespace qm
