#pragma once
// A folder as input: searched where it lies, never written to.
#include <optional>

#include "pipeline/inputs/input.h"

namespace qm {

// Reads a folder's tree (nothing is copied) and computes what its result must hold.
prepared_input prepare_folder_input(const archive_paths& paths, const run_settings& settings, runner& run,
                                    console& out, std::optional<scratch_guard>& guard);
// Throws archive_error when an entry of the folder was added, removed or changed (size or
// modification time) since it was read.
void check_folder_unchanged(const archive_paths& paths, const prepared_input& input);

}  // namespace qm
