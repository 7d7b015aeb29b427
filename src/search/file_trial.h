#pragma once
// Composing the trials of the per-file search: one file compressed alone into the test
// archive, as an argument list (no shell in between).
#include <cstdint>
#include <string>
#include <vector>

#include "trials/archive_context.h"
#include "sevenzip/method_chain.h"
#include "sevenzip/seven_zip_command.h"
#include "output/progress.h"
#include "trials/trial_engine.h"

namespace qm {

// "a -r0 -bsp1 <compression switches> -- <test archive> <work folder item>".
trial file_trial(const archive_context& context, const std::string& item, const compression_run& run,
                 std::string label, std::string prefix = {});

// A trial whose run failed loses: prints its line and returns false.
bool trial_succeeded(console& out, const trial& work, const trial_outcome& outcome);

// A result line: "<arrow> <label> - best<colon> <size>\n".
std::string best_line(const char* arrow, const std::string& label, bool colon, std::uint64_t size);

}  // namespace qm
