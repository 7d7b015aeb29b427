#pragma once
// The end of one input's road: the folder entries, the check of the result against the
// input, and the result's final name.
#include <filesystem>

#include "pipeline/inputs/input.h"
#include "pipeline/road/input_run.h"
#include "pipeline/keeping/run_records.h"

namespace qm {

// Throws archive_error when the result does not hold the input's files; a result that
// fails its check is kept under a free name, and the records go (a rerun would only make
// the same result).
void finish_result(input_run& input, const prepared_input& prepared, const std::filesystem::path& result,
                   run_records& records);

}  // namespace qm
