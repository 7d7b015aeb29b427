/*
 * Runs the archiver on an existing archive and turns a failed run into an exception. Both public
 * functions go through run_capturing, which collects standard output; listing parses that text,
 * while testing needs only the absence of an exception.
 */
#include "archiver/archive_checks.h"

#include "archiver/archive_paths.h"
#include "archiver/errors.h"
#include "archiver/subprocess.h"
#include "archiver/text_format.h"
#include "archiver/trial_engine.h"

namespace qm {
namespace {

// "-p": an empty password, so that an encrypted archive fails at once instead of asking.
std::string run_capturing(runner& run, const std::string& archiver, std::vector<std::string> args,
                          const std::string& what) {
  std::string out;
  const run_result result =
      run.run(run_request{archiver, std::move(args), {}, {}}, [&](std::string_view piece) { out.append(piece); });
  // Comes before the success test, because an interrupted run also counts as not succeeded and
  // would be reported as a bad archive.
  if (result.interrupted || interrupt_requested()) throw interrupted_error();
  if (!result.succeeded()) {
    std::string message = one_line(result.error_text);
    // Error text made only of line breaks is empty after one_line, so the status has to serve.
    if (message.empty()) message = format_text("exit status %d", result.exit_status);
    throw archive_error(what + ": " + message);
  }
  return out;
}

}  // namespace

std::vector<listing_entry> list_archive_entries(runner& run, const std::string& archiver,
                                                const std::filesystem::path& archive) {
  // "--" ends the switches, so a path that begins with "-" is still read as a name.
  const std::string out = run_capturing(run, archiver, {"l", "-slt", "-p", "--", path_text(archive)},
                                        "cannot list \"" + path_text(archive) + "\"");
  return parse_technical_listing(out);
}

void test_archive_integrity(runner& run, const std::string& archiver, const std::filesystem::path& archive) {
  run_capturing(run, archiver, {"t", "-p", "--", path_text(archive)},
                "\"" + path_text(archive) + "\" does not test clean");
}

}  // namespace qm
