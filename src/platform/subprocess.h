#pragma once
// Platform process start: program + argument list, optional working folder,
// standard input from the null device, standard output streamed, standard error captured.
#include "platform/runner.h"

namespace qm {

run_result run_process(const run_request& request, const output_sink& on_output);

// Stops every child process started by run_process that is still running, and makes
// every later run_process fail at once. Safe to call from an interrupt handler thread.
void terminate_all_processes();
bool interrupt_requested();

}  // namespace qm
