/*
 * Hands each request and its output sink to run_process unchanged.
 */
#include "archiver/run.h"

#include "archiver/subprocess.h"

namespace qm {

run_result process_runner::run(const run_request& request, const output_sink& on_output) {
  return run_process(request, on_output);
}

}  // namespace qm
