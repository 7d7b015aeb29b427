#pragma once
// The codec cycle (levels above 3): each codec in turn for one group.
#include <filesystem>

#include "assembly/group/group_context.h"
#include "base/archive_paths.h"

namespace qm {

void codec_cycle(group_context& group);

// Where the codec cycle accumulates the groups.
std::filesystem::path cycle_archive(const archive_paths& paths);

}  // namespace qm
