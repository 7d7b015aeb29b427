/*
 * Passes runs to run_process, or counts and times them around another runner, with a mutex
 * guarding the busy clock.
 */
#include "archiver/runner.h"

#include "archiver/subprocess.h"

namespace qm {

run_result process_runner::run(const run_request& request, const output_sink& on_output) {
  return run_process(request, on_output);
}

run_result counting_runner::run(const run_request& request, const output_sink& on_output) {
  ++count_;
  {
    std::lock_guard lock(mutex_);
    // Overlapping runs count once: runs over seconds 0-10 and 4-12 add 12, not 18.
    if (in_flight_++ == 0) busy_since_ = std::chrono::steady_clock::now();
  }
  run_result result = inner_.run(request, on_output);
  ++finished_;
  std::lock_guard lock(mutex_);
  if (--in_flight_ == 0) busy_ += std::chrono::steady_clock::now() - busy_since_;
  return result;
}

// A busy period still open is not included until its last run ends.
std::chrono::steady_clock::duration counting_runner::busy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

}  // namespace qm
