/*
 * Turns a group and a method chain into an archiver command, runs a list of such trials and tracks
 * the smallest result. Callers build trials with group_method and group_trial, pass them to
 * run_group_trials with a callback for improvements, and then call require_a_success before they
 * read the tally's best. The tally belongs to the caller, so one best can span several series.
 */
#include <cinttypes>

#include "base/errors.h"
#include "platform/file_utils.h"
#include "sevenzip/memory_estimate.h"
#include "base/text_format.h"
#include "assembly/group_context.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// Reads the archive built so far and writes it, with the group added, to a new archive:
// the same actions as a plain "a" (which updates in place), so the result is the same
// archive a copy updated in place would be, without the copy.
constexpr const char* update_into_prefix = "-up1q1r2x1y2z1w2!";

}  // namespace

// Works on a copy of the group's chain, so many trials can differ in codec while sharing the
// filter part.
method_chain group_method(const group_context& group, const codec_method& codec) {
  method_chain chain = group.chain;
  chain.codec = codec;
  return chain;
}

trial group_trial(const group_source& group, const method_chain& method, const fs::path& base, const fs::path& target,
                  std::string label, std::string prefix) {
  const archive_paths& paths = group.paths;
  trial result;
  run_request& request = result.request;
  request.program = group.settings.archiver_path;
  request.working_dir = paths.work_folder;
  request.output = target;
  std::vector<std::string>& args = request.args;
  args.push_back("a");
  if (!base.empty()) {
    args.push_back(path_text(base));
    args.push_back("-u-");
    // Index of the argument that holds the target path: 3 here, after "a", the base and "-u-". The
    // prefix is stored too, because path and update switch form one argument.
    result.target_arg = args.size();
    result.target_prefix = update_into_prefix;
    args.push_back(update_into_prefix + path_text(target));
    args.insert(args.end(), {"-r0", "-bsp1"});
  } else {
    args.insert(args.end(), {"-r0", "-uz1", "-bsp1"});
  }
  const compression_run run{method.filter.none() ? auto_filter_off::after_threads : auto_filter_off::no, std::nullopt, true,
                            method.switches(group.settings)};
  const std::vector<std::string> switches = compression_switches(run);
  args.insert(args.end(), switches.begin(), switches.end());
  if (base.empty()) {
    // Without a base the target is a plain argument after the switches, so its index depends on
    // how many there are and no prefix is set.
    result.target_arg = args.size();
    args.push_back(path_text(target));
  }
  args.push_back(paths.list_argument(group.entry.list_number));
  result.label = std::move(label);
  result.prefix = std::move(prefix);
  request.data_bytes = group.entry.data_bytes;
  // Comes last because the estimate reads the finished argument list.
  request.memory_estimate = estimate_run_memory(args, group.entry.data_bytes);
  return result;
}

std::vector<std::optional<std::uint64_t>> run_group_trials(group_context& group, const std::vector<trial>& trials,
                                                           series_tally& tally, const on_better_trial& on_better) {
  std::vector<std::optional<std::uint64_t>> sizes(trials.size());
  console& out = group.archive.out;
  group.archive.engine.run_series(trials, [&](std::size_t index, const trial& run, const trial_outcome& outcome) {
    if (!outcome.succeeded) {
      out.print(failed_trial_line(run.label, outcome));
      tally.last_failure = run.label + ": " + one_line(outcome.error);
      return verdict::go_on;
    }
    sizes[index] = outcome.size;
    // Strictly smaller, so of equal sizes the one reported first stays. Sizes 900, 880, 880 and
    // 870 call on_better for the first, second and fourth. A best carried over from an earlier
    // series counts as well.
    if (!tally.best || outcome.size < *tally.best) {
      tally.best = outcome.size;
      on_better(index, outcome);
      out.print(format_text("%s - best: %" PRIu64 "\n", run.label.c_str(), outcome.size));
    }
    return verdict::go_on;
  });
  return sizes;
}

// Failed runs are tolerated as long as one succeeded; otherwise the error carries the last
// failure's text.
void require_a_success(const group_context& group, const series_tally& tally) {
  if (tally.best) return;
  throw archive_error(format_text("adding group %" PRIu32 " failed: ", group.entry.list_number) + tally.last_failure);
}

void keep_as_best(const group_context& group, const trial_outcome& outcome) {
  const fs::path best = group.paths().best_archive();
  if (!rename_replacing(outcome.archive, best)) throw archive_error("cannot write \"" + path_text(best) + "\"");
}

}  // namespace qm
