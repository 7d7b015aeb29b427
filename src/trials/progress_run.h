#pragma once
// Running single archiver commands with the progress display.
#include <string>

#include "output/console.h"
#include "platform/runner.h"

namespace qm {

// Runs one command and keeps the status line up to date: label, then the bar.
run_result run_with_progress(runner& run, console& out, const run_request& request, const std::string& label);
// The same with the series' progress prefix before the label at every redraw.
run_result run_with_progress_prefixed(runner& run, console& out, const run_request& request, const std::string& label,
                                      const std::string& prefix);

}  // namespace qm
