#pragma once
// A fingerprint of a file's content, to know whether an earlier run's result for a file
// still holds for it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// "xxh3-128:<32 hex digits>" of the file's bytes; for a symbolic link, of the text it
// points to (the link is what gets archived). Nothing when it cannot be read.
std::optional<std::string> content_hash(const std::filesystem::path& path);

// The same fingerprint of a text.
std::string text_hash(std::string_view text);

}  // namespace qm
