#include "search/file_trial.h"

#include <cinttypes>

#include "sevenzip/memory_estimate.h"
#include "base/text_format.h"

namespace qm {

trial file_trial(const archive_context& context, const std::string& item, const compression_run& run,
                 std::string label, std::string prefix) {
  trial work;
  work.request.program = context.settings.archiver_path;
  std::vector<std::string>& args = work.request.args;
  args = {"a", "-r0", "-bsp1"};
  const std::vector<std::string> switches = compression_switches(run);
  args.insert(args.end(), switches.begin(), switches.end());
  args.push_back("--");
  work.request.output = context.paths.test_archive();
  work.target_arg = args.size();
  args.push_back(path_text(work.request.output));
  args.push_back(path_text(context.paths.item(item)));
  work.label = std::move(label);
  work.prefix = std::move(prefix);
  std::error_code error;
  const std::uintmax_t data_bytes = std::filesystem::file_size(context.paths.item(item), error);
  work.request.data_bytes = error ? 0 : data_bytes;
  work.request.memory_estimate = estimate_run_memory(args, work.request.data_bytes);
  return work;
}

bool trial_succeeded(console& out, const trial& work, const trial_outcome& outcome) {
  if (outcome.succeeded) return true;
  out.print(failed_trial_line(work.label, outcome));
  return false;
}

std::string best_line(const char* arrow, const std::string& label, bool colon, std::uint64_t size) {
  return format_text("%s %s - best%s %" PRIu64 "\n", arrow, label.c_str(), colon ? ":" : "", size);
}

}  // namespace qm
