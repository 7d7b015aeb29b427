#pragma once
// Samples of a block's data, for a level that judges large blocks on them, and the trials
// that run a chain on one.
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

// A sample of a block's data: none (path empty) for a block judged whole.
struct block_sample {
  std::filesystem::path path;
  std::uint64_t bytes = 0;
  bool used() const { return !path.empty(); }
};

// Writes `name` in the sample folder (made on first need) with the level's sample bytes of
// evenly spaced pieces of the block's members, one after the other: for a block above the
// level's sample threshold; none for a smaller block, at a level without block samples, or
// when it cannot be written.
block_sample write_block_sample(const archive_context& context, const block& item,
                                std::optional<sample_folder>& folder, const std::string& name);

// The trial of `chain` on a sample of the block's data (a file of evenly spaced pieces of its
// members, one after the other); " (sample)" follows the label.
trial sample_trial(archive_context& context, const block& item, const method_chain& chain,
                   const std::filesystem::path& sample, std::string label, std::string prefix);

// Whether the level finishes the block on a sample (a block above the sample threshold), and
// so leaves the trials that would run it whole (its filters) out.
bool finished_on_sample(const search_settings& settings, const block_budget& budget, const block& item);

}  // namespace qm
