#include "search/file_trial.h"

#include <cinttypes>

#include "archiver/archiver_args.h"
#include "archiver/memory_estimate.h"
#include "archiver/text_format.h"

namespace qm {

std::vector<std::string> method_chain(const std::string& filter_prefix, const std::string& codec_method) {
  const std::size_t blank = filter_prefix.find(' ');
  if (blank == std::string::npos) return {"-m0=" + filter_prefix + codec_method};
  return {"-m0=" + filter_prefix.substr(0, blank), filter_prefix.substr(blank + 1) + codec_method};
}

trial file_trial(const archive_context& context, const std::string& item, const std::vector<std::string>& switches,
                 std::string label, std::string prefix) {
  trial work;
  work.request.program = context.settings.archiver_path;
  std::vector<std::string>& args = work.request.args;
  args = {"a", "-r0", "-bsp1", std::string("-t") + archive_type};
  args.insert(args.end(), switches.begin(), switches.end());
  args.insert(args.end(), {literal_names_switch, links_as_links_switch, "--"});
  work.request.output = context.paths.test_archive();
  work.target_arg = args.size();
  args.push_back(path_text(work.request.output));
  args.push_back(path_text(context.paths.item(item)));
  work.label = std::move(label);
  work.prefix = std::move(prefix);
  std::error_code error;
  const std::uintmax_t data_bytes = std::filesystem::file_size(context.paths.item(item), error);
  work.memory_estimate = estimate_run_memory(args, error ? 0 : data_bytes);
  return work;
}

std::string progress_prefix(std::size_t index, std::size_t count) {
  return progress_prefix(static_cast<double>(index) / static_cast<double>(count));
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
