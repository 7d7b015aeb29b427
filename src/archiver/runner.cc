#include "archiver/runner.h"

#include "archiver/progress.h"

namespace qm {

run_result run_with_progress_prefixed(runner& run, console& out, const run_request& request, const std::string& label,
                                      const std::string& prefix) {
  progress_bar bar;
  return run.run(request, [&](std::string_view chunk) {
    split_into_pieces(chunk, [&](std::string_view piece) {
      if (bar.read_piece(piece)) out.draw_status(prefix, label, bar.text());
    });
  });
}

run_result counting_runner::run(const run_request& request, const output_sink& on_output) {
  ++count_;
  {
    std::lock_guard lock(mutex_);
    if (in_flight_++ == 0) busy_since_ = std::chrono::steady_clock::now();
  }
  run_result result = inner_.run(request, on_output);
  ++finished_;
  std::lock_guard lock(mutex_);
  if (--in_flight_ == 0) busy_ += std::chrono::steady_clock::now() - busy_since_;
  return result;
}

std::chrono::steady_clock::duration counting_runner::busy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

run_result run_with_progress(runner& run, console& out, const run_request& request, const std::string& label) {
  return run_with_progress_prefixed(run, out, request, label, "");
}

}  // namespace qm
