/*
 * Plays the part of a process runner without starting anything: a rule decides from each request
 * whether it fails or how large its output file becomes. Optional hooks supply the delay,
 * processor time, clock and printed text.
 */
#include "helpers/scripted_runner.h"

#include <fstream>
#include <thread>

#include "base/archive_paths.h"

namespace qm::testing {

run_result scripted_runner::run(const run_request& request, const output_sink& on_output) {
  if (interrupted_) {
    run_result refused;
    refused.interrupted = true;
    return refused;
  }
  {
    std::lock_guard lock(mutex_);
    // Recorded before the delay and the outcome, so failed and timed-out requests appear too, but
    // refused ones don't. The lock ends here so that parallel runs can overlap while they sleep.
    requests_.push_back(request);
  }
  if (delay) std::this_thread::sleep_for(delay(request));
  const std::optional<std::uint64_t> size = rule_(request);
  run_result result;
  if (cpu_seconds) result.cpu_seconds = cpu_seconds(request);
  if (request.stop_at && clock && clock() >= *request.stop_at) {
    result.out_of_time = true;
    result.exit_status = 137;
    return result;
  }
  if (!size) {
    result.exit_status = 2;
    result.error_text = "ERROR: scripted failure\n";
    return result;
  }
  if (!request.output.empty()) {
    std::ofstream file(request.output, std::ios::binary | std::ios::trunc);
    // One byte written at the end gives the file its size: for 5, seek to 4 and put one. For 0
    // nothing is written and the truncated file stays empty.
    file.seekp(static_cast<std::streamoff>(*size) - 1);
    if (*size > 0) file.put('\0');
  }
  if (on_output) on_output(output ? output(request) : std::string("  50% 1 + file\n"));
  result.exit_status = 0;
  return result;
}

std::vector<run_request> scripted_runner::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> scripted_runner::command_lines() const {
  std::vector<std::string> lines;
  // Works on the copy requests() returns, so the lock isn't held while joining.
  for (const auto& request : requests()) {
    std::string line;
    for (const auto& arg : request.args) line += (line.empty() ? "" : " ") + arg;
    lines.push_back(line);
  }
  return lines;
}

std::string argument_with(const run_request& request, const std::string& needle) {
  for (const auto& arg : request.args) {
    if (arg.find(needle) != std::string::npos) return arg;
  }
  return "";
}

}  // namespace qm::testing
