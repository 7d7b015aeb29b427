#pragma once
// What 7-Zip may leave of an archive it was writing when its run ended: the archive itself,
// or, while it updates one, the temporary "<archive>.tmp" it renames at the end.
#include <filesystem>
#include <string_view>

namespace qm {

inline constexpr std::string_view archiver_temporary_suffix = ".tmp";

// The temporary file 7-Zip writes beside `archive` while it updates it.
std::filesystem::path archiver_temporary(const std::filesystem::path& archive);
// Removes an archive a run may have left unfinished (a scratch archive, say) and the
// archiver's temporary beside it.
void remove_scratch(const std::filesystem::path& archive);

}  // namespace qm
