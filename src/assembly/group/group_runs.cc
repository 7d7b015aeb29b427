#include "assembly/group/group_runs.h"

#include <cinttypes>

#include "assembly/group/group_context.h"
#include "base/errors.h"
#include "base/text_format.h"
#include "platform/file_utils.h"
#include "sevenzip/memory_estimate.h"

namespace qm {
namespace fs = std::filesystem;

method_chain group_method(const group_context& group, const codec_method& codec) {
  // Works on a copy, so building trials for several codecs leaves the group's own chain unchanged.
  method_chain chain = group.chain;
  chain.codec = codec;
  return chain;
}

trial group_trial(const group_source& group, const method_chain& method, const fs::path& base, const fs::path& target,
                  std::string label, std::string prefix, const std::optional<run_input>& input) {
  const archive_paths& paths = group.paths;
  const compression_run run{method.filter.none() ? auto_filter_off::after_threads : auto_filter_off::no, std::nullopt, true,
                            method.switches(group.settings), group.settings.entry_fields};
  trial result{group_compression_command(group.settings.archiver_path, run, paths.work_folder, base, target,
                                         input.value_or(run_input{paths.list_argument(group.entry.list_number)})),
               std::move(label), std::move(prefix)};
  result.chain = method;
  // A sample's run compresses the sample: that is what it costs.
  result.request.data_bytes =
      input ? try_measure_size(path_from_text(input->argument)).value_or(group.entry.data_bytes) : group.entry.data_bytes;
  result.request.memory_estimate = estimate_run_memory(result.request.args, group.entry.data_bytes);
  return result;
}

std::vector<std::optional<std::uint64_t>> run_group_trials(group_context& group, const std::vector<trial>& trials,
                                                           series_tally& tally, const on_better_trial& on_better) {
  // Every slot starts empty and is filled only on success, so a failed trial keeps its place and
  // the indexes match those of the trials.
  std::vector<std::optional<std::uint64_t>> sizes(trials.size());
  console& out = group.archive.out;
  group.archive.engine.run_series(trials, [&](std::size_t index, const trial& run, const trial_outcome& outcome) {
    if (!outcome.succeeded) {
      group.lost_a_trial = true;
      out.print(failed_trial_line(run.label, outcome));
      tally.last_failure = run.label + ": " + one_line(outcome.error);
      return verdict::go_on;
    }
    sizes[index] = outcome.size;
    // A tie keeps the earlier trial: sizes 900, 850, 850 call on_better for the first two only.
    if (!tally.best || outcome.size < *tally.best) {
      tally.best = outcome.size;
      on_better(index, outcome);
      out.print(format_text("%s - best: %" PRIu64 "\n", run.label.c_str(), outcome.size));
    }
    return verdict::go_on;
  });
  return sizes;
}

void require_a_success(const group_context& group, const series_tally& tally) {
  if (tally.best) return;
  throw archive_error(format_text("adding group %" PRIu32 " failed: ", group.entry.list_number) + tally.last_failure);
}

void keep_as_best(group_context& group, const trial& run, const trial_outcome& outcome) {
  const fs::path best = group.paths().best_archive();
  // The chain is recorded only after the rename succeeded, so a failed rename leaves kept_chain as
  // it was.
  if (!rename_replacing(outcome.archive, best)) throw archive_error("cannot write \"" + path_text(best) + "\"");
  group.kept_chain = run.chain;
}

}  // namespace qm
