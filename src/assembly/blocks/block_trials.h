#pragma once
// Trials of a block alone: built, run for their sizes, and the measuring of every block.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assembly/blocks/block.h"
#include "sevenzip/method_chain.h"
#include "trials/archive_context.h"
#include "trials/trial_engine.h"

namespace qm {

// The trial of a block's files alone with `chain`: a new archive, with nothing to start from.
trial alone_trial(archive_context& context, const block& item, const method_chain& chain, std::string label,
                  std::string prefix);

// Runs the trials as one series, judged in order, and returns each one's size; none for a
// run that failed (its line is printed), which only loses.
std::vector<std::optional<std::uint64_t>> run_for_sizes(archive_context& context, const std::vector<trial>& trials);

// Measures every block not yet measured alone, in one series. False when a block's run
// failed (its line is printed): the stage cannot go on without it.
bool measure_blocks(archive_context& context, std::vector<block>& blocks);

}  // namespace qm
