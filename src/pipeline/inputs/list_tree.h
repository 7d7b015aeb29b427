#pragma once
// The items of a folder as the program lists them.
#include <filesystem>
#include <string>
#include <vector>

namespace qm {

// Lists every file and folder below top, each folder right after its contents, in the
// order the platform enumerates them. Symbolic links are entries, never followed.
// Returns false when top cannot be opened.
bool list_tree(const std::filesystem::path& top, std::vector<std::string>& items);

}  // namespace qm
