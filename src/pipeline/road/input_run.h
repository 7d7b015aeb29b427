#pragma once
// What every stage of one input's road shares: the input, its names and settings, the
// archiver and where runs go, the console and progress, and the report being filled in.
#include "base/archive_paths.h"
#include "pipeline/reports/archive_progress.h"
#include "pipeline/reports/archive_report.h"
#include "pipeline/inputs/input.h"
#include "pipeline/reports/phase_log.h"
#include "pipeline/road/run_settings.h"
#include "pipeline/road/time_budget.h"
#include "platform/runner.h"
#include "sevenzip/archiver_identity.h"
#include "output/console.h"
#include "trials/series_log.h"

namespace qm {

struct input_run {
  const input_source& source;
  const archive_paths& paths;
  const run_settings& settings;
  const archiver_identity& archiver;
  runner& run;  // counts every run of the input
  console& out;
  archive_progress& progress;
  phase_log& phases;
  series_log& series;
  archive_report& report;
  const time_budget* budget = nullptr;  // under "/time#"
};

}  // namespace qm
