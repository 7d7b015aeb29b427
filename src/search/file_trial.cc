/*
 * Builds the trial that compresses one file alone and words the lines that report its result.
 * file_trial only prepares the command and its size and memory figures; running it is up to the
 * caller, who then passes the outcome to trial_succeeded.
 */
#include "search/file_trial.h"

#include <cinttypes>

#include "sevenzip/memory_estimate.h"
#include "base/text_format.h"

namespace qm {

trial file_trial(const archive_context& context, const std::string& item, const compression_run& run,
                 std::string label, std::string prefix) {
  const std::filesystem::path file = context.paths.item(item);
  trial work{file_compression_command(context.settings.archiver_path, run, context.paths.test_archive(), file),
             std::move(label), std::move(prefix)};
  // With an error_code, file_size does not throw: an unreadable size counts as 0 bytes and the
  // trial is still built.
  std::error_code error;
  const std::uintmax_t data_bytes = std::filesystem::file_size(file, error);
  work.request.data_bytes = error ? 0 : data_bytes;
  work.request.memory_estimate = estimate_run_memory(work.request.args, work.request.data_bytes);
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
