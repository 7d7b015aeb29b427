#pragma once
// Carries one input (an archive or a folder) from extraction through the per-file search and the group pass to
// its final name, its folder entries and the clean-up.
#include <string>

#include "pipeline/reports/archive_report.h"
#include "pipeline/road/run_settings.h"
#include "pipeline/road/time_budget.h"
#include "platform/runner.h"
#include "sevenzip/archiver_identity.h"
#include "output/console.h"

namespace qm {

// Carries any kind of input (pipeline/inputs/input.h). Never throws archive_error: such
// failures are reported ("ERROR: ...") and returned. A fatal_error or interrupted_error
// propagates after the clean-up. `archiver` is the identity of settings.archiver_path.
// `budget_clock`: the clock a time budget is kept by (the steady clock when empty; tests
// drive their own).
struct input_source;
archive_report process_archive(const input_source& source, const run_settings& settings,
                               const archiver_identity& archiver, runner& run, console& out,
                               const time_budget::clock& budget_clock = {});

}  // namespace qm
