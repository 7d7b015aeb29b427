/*
 * Passes runs on to run_process or to a wrapped runner, keeping totals in the second case. The
 * mutex guards the times and processor seconds and is released during the inner run, so runs can
 * overlap.
 */
#include "platform/runner.h"

#include "platform/subprocess.h"

namespace qm {

// Without the qualifier the name would find this member and recurse.
bool runner::interrupt_requested() const { return qm::interrupt_requested(); }

run_result process_runner::run(const run_request& request, const output_sink& on_output) {
  return run_process(request, on_output);
}

run_result counting_runner::run(const run_request& request, const output_sink& on_output) {
  ++count_;
  data_bytes_ += request.data_bytes;
  const auto started = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    if (in_flight_++ == 0) busy_since_ = std::chrono::steady_clock::now();
  }
  run_result result = inner_.run(request, on_output);
  ++finished_;
  const auto ended = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  run_time_ += ended - started;
  cpu_seconds_ += result.cpu_seconds;
  // Overlapping runs count once here: runs spanning 0-4 s and 2-6 s add 6 s to busy_ but 8 s to
  // run_time_.
  if (--in_flight_ == 0) busy_ += ended - busy_since_;
  return result;
}

std::chrono::steady_clock::duration counting_runner::run_time() const {
  std::lock_guard lock(mutex_);
  return run_time_;
}

double counting_runner::cpu_seconds() const {
  std::lock_guard lock(mutex_);
  return cpu_seconds_;
}

// A busy stretch is missing from the result until its last run ends.
std::chrono::steady_clock::duration counting_runner::busy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

}  // namespace qm
