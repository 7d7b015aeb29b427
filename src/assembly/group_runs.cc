#include <cinttypes>

#include "archiver/archiver_args.h"
#include "archiver/errors.h"
#include "archiver/file_utils.h"
#include "archiver/memory_estimate.h"
#include "archiver/text_format.h"
#include "assembly/group_context.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// Reads the archive built so far and writes it, with the group added, to a new archive:
// the same actions as a plain "a" (which updates in place), so the result is the same
// archive a copy updated in place would be, without the copy.
constexpr const char* update_into_prefix = "-up1q1r2x1y2z1w2!";

}  // namespace

update_method group_method(const group_context& group, const std::string& codec) {
  update_method method;
  method.mf_off = group.mf_off;
  // "-m0=" + "bcj2 -m1=" gives "-m0=bcj2" and "-m1="; the codec completes the last word.
  append_words(method.args, "-m0=" + group.filter_prefix);
  method.args.back() += codec;
  method.args.insert(method.args.end(), group.bcj2_streams_args.begin(), group.bcj2_streams_args.end());
  return method;
}

trial group_trial(const group_context& group, const update_method& method, const fs::path& base, const fs::path& target,
                  std::string label, std::string prefix) {
  const archive_paths& paths = group.paths();
  trial result;
  run_request& request = result.request;
  request.program = group.settings().archiver_path;
  request.working_dir = paths.work_folder;
  request.output = target;
  std::vector<std::string>& args = request.args;
  args.push_back("a");
  if (!base.empty()) {
    args.push_back(path_text(base));
    args.push_back("-u-");
    result.target_arg = args.size();
    result.target_prefix = update_into_prefix;
    args.push_back(update_into_prefix + path_text(target));
    args.insert(args.end(), {"-r0", "-bsp1"});
  } else {
    args.insert(args.end(), {"-r0", "-uz1", "-bsp1"});
  }
  args.insert(args.end(), {std::string("-t") + archive_type, "-mx=9", "-mmt=off"});
  if (method.mf_off) args.push_back("-mf=off");
  args.push_back(list_charset_switch);
  args.insert(args.end(), method.args.begin(), method.args.end());
  args.push_back(literal_names_switch);
  args.push_back(links_as_links_switch);
  if (base.empty()) {
    result.target_arg = args.size();
    args.push_back(path_text(target));
  }
  args.push_back(paths.list_argument(group.entry.list_number));
  result.label = std::move(label);
  result.prefix = std::move(prefix);
  result.memory_estimate = estimate_run_memory(args, group.entry.data_bytes);
  return result;
}

void run_group_trials(group_context& group, const std::vector<trial>& trials, series_tally& tally,
                      const on_better_trial& on_better) {
  console& out = group.archive.out;
  group.archive.engine.run_series(trials, [&](std::size_t index, const trial& run, const trial_outcome& outcome) {
    if (!outcome.succeeded) {
      out.print(failed_trial_line(run.label, outcome));
      tally.last_failure = run.label + ": " + one_line(outcome.error);
      return verdict::go_on;
    }
    if (!tally.best || outcome.size < *tally.best) {
      tally.best = outcome.size;
      on_better(index, outcome);
      out.print(format_text("%s - best: %" PRIu64 "\n", run.label.c_str(), outcome.size));
    }
    return verdict::go_on;
  });
}

void require_a_success(const group_context& group, const series_tally& tally) {
  if (tally.best) return;
  throw archive_error(format_text("adding group %" PRIu32 " failed: ", group.number) + tally.last_failure);
}

void keep_as_best(const group_context& group, const trial_outcome& outcome) {
  const fs::path best = group.paths().best_archive();
  if (!rename_replacing(outcome.archive, best)) throw archive_error("cannot write \"" + path_text(best) + "\"");
}

}  // namespace qm
