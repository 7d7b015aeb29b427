#include "trials/progress_run.h"

#include "output/progress.h"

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

run_result run_with_progress(runner& run, console& out, const run_request& request, const std::string& label) {
  return run_with_progress_prefixed(run, out, request, label, "");
}

}  // namespace qm
