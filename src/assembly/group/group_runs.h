#pragma once
// The update runs of one group and how its routines judge them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assembly/group/group_context.h"
#include "sevenzip/method_chain.h"
#include "trials/trial_engine.h"

namespace qm {

// The group's own method chain with the given codec.
method_chain group_method(const group_context& group, const codec_method& codec);

// One update run that adds the group's files (or `input` in their place: a sample of
// them, whose size the run counts as its bytes): from `base` (when not empty) into `target`
// in a single run, or into `target` alone. Only a group without a filter passes "-mf=off".
trial group_trial(const group_source& group, const method_chain& method, const std::filesystem::path& base,
                  const std::filesystem::path& target, std::string label, std::string prefix,
                  const std::optional<run_input>& input = std::nullopt);

// The running result of one routine's trials.
struct series_tally {
  std::optional<std::uint64_t> best;  // none until a trial succeeds
  std::string last_failure;           // "<label>: <the archiver's message>"
};

using on_better_trial = std::function<void(std::size_t index, const trial_outcome&)>;

// Runs the trials and judges them in order. A trial is better when it succeeded and is
// strictly smaller than every earlier success of the tally: on_better sees it, then its
// "best" line is printed. A failed trial prints its failure line and loses. Returns each
// trial's size, none for a failed one.
std::vector<std::optional<std::uint64_t>> run_group_trials(group_context& group, const std::vector<trial>& trials,
                                                           series_tally& tally, const on_better_trial& on_better);
// A routine in which no run succeeded cannot add its group: an error for this archive.
void require_a_success(const group_context& group, const series_tally& tally);
// Makes the trial's archive the best archive, and its chain the group's kept chain.
void keep_as_best(group_context& group, const trial& run, const trial_outcome& outcome);

}  // namespace qm
