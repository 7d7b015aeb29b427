#include "archiver/run.h"

#include "archiver/subprocess.h"

namespace qm {

run_result process_runner::run(const run_request& request, const output_sink& on_output) {
  return run_process(request, on_output);
}

std::string describe_command(const run_request& request) {
  std::string text = request.program;
  for (const auto& arg : request.args) {
    text += ' ';
    const bool quote = arg.empty() || arg.find_first_of(" \t\"'") != std::string::npos;
    if (quote) text += '"';
    text += arg;
    if (quote) text += '"';
  }
  return text;
}

}  // namespace qm
