#pragma once
// The end of one input's road: the folder entries, the check of the result against the
// input, and the result's final name.
#include <filesystem>
#include <optional>
#include <string>

#include "pipeline/inputs/input.h"
#include "pipeline/road/input_run.h"

namespace qm {

// Adds the folder entries to a finished result and checks it: 7-Zip's test, the input's
// files and folders in its listing, and the "/compat#" reader. Returns why it fails, or
// nothing (then its readers and files are in the report). A result that fails is kept under
// a free "failed" name when `keep_failed` says so (for a look at what went wrong), else
// removed. Nothing when there is no result (folders only, and those skipped). Throws
// run_incomplete_error when a check did not finish, interrupted_error on an interrupt.
std::optional<std::string> check_result(input_run& input, const prepared_input& prepared,
                                        const std::filesystem::path& result, bool keep_failed);

// Gives the checked result its final name, unless an earlier result of the input there is
// as small and passes the same check. Throws archive_error when the folder input changed
// during the run, or when what bears the name is no earlier result of this input.
void finish_result(input_run& input, const prepared_input& prepared, const std::filesystem::path& result);

}  // namespace qm
