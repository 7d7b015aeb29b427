#pragma once
// /fast's samples of a block's data, and the trials that run a chain on one.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "assembly/blocks/block.h"
#include "assembly/blocks/block_budget.h"
#include "search/sampling.h"
#include "sevenzip/method_chain.h"
#include "trials/archive_context.h"
#include "trials/trial_engine.h"

namespace qm {

// A sample of a block's data for /fast: none (path empty) for a block judged whole.
struct block_sample {
  std::filesystem::path path;
  std::uint64_t bytes = 0;
  bool used() const { return !path.empty(); }
};

// Writes `name` in the sample folder (made on first need) with fast_sample_bytes of evenly
// spaced pieces of the block's members, one after the other: for a block of more than
// fast_sample_above bytes; none for a smaller block or when it cannot be written.
block_sample write_block_sample(const archive_context& context, const block& item,
                                std::optional<sample_folder>& folder, const std::string& name);

// The trial of `chain` on a sample of the block's data (a file of evenly spaced pieces of its
// members, one after the other); " (sample)" follows the label.
trial sample_trial(archive_context& context, const block& item, const method_chain& chain,
                   const std::filesystem::path& sample, std::string label, std::string prefix);

// Whether /fast leaves the block's trials that run it whole (its filters) to the default: a
// block of more than fast_sample_above bytes, whose finishing /fast judges on a sample.
bool fast_level_large(bool fast_level, const block_budget& budget, const block& item);

}  // namespace qm
