#include "cli/app.h"

#include <algorithm>
#include <map>

#include "archiver/archiver_identity.h"
#include "archiver/errors.h"
#include "archiver/file_utils.h"
#include "cli/arguments.h"
#include "cli/driver.h"
#include "cli/input.h"
#include "cli/settings.h"
#include "cli/summary.h"

namespace qm {
namespace {

// "/q" before the first archive name makes the whole run quiet, the banner included.
bool quiet_from_the_start(const std::vector<std::string>& arguments) {
  run_settings settings;
  for (const auto& argument : arguments) {
    if (classify_argument(argument).kind == argument_kind::archive) break;
    apply_switch(argument, settings);
  }
  return settings.quiet;
}

// Every archiver the archives will be rebuilt with, in the order of first use, so that
// each is identified once, before any archive is touched.
std::vector<std::string> archivers_in_use(const std::vector<std::string>& arguments, run_settings settings) {
  std::vector<std::string> programs;
  for (const auto& argument : arguments) {
    if (classify_argument(argument).kind == argument_kind::switch_argument) {
      // A switch that stops the run stops it before any archiver after it is started.
      const switch_effect effect = apply_switch(argument, settings);
      if (effect == switch_effect::not_implemented || effect == switch_effect::invalid) break;
      continue;
    }
    if (std::find(programs.begin(), programs.end(), settings.archiver_path) == programs.end()) {
      programs.push_back(settings.archiver_path);
    }
  }
  return programs;
}

// Whether any switch asks for "/cluster" (before a switch that stops the run).
bool asks_for_cluster(const std::vector<std::string>& arguments, run_settings settings) {
  for (const auto& argument : arguments) {
    if (classify_argument(argument).kind != argument_kind::switch_argument) continue;
    const switch_effect effect = apply_switch(argument, settings);
    if (effect == switch_effect::not_implemented || effect == switch_effect::invalid) break;
    if (settings.use_cluster) return true;
  }
  return false;
}

}  // namespace

int run_program(const std::string& program_name, const std::vector<std::string>& arguments, runner& run, console& out) {
  run_settings settings = default_settings();
  for (const auto& argument : arguments) {
    if (argument == "--version") {
      out.print(std::string(banner_text).substr(0, std::string(banner_text).find('\n') + 1));
      return 0;
    }
  }
  const bool quiet = quiet_from_the_start(arguments);
  if (!quiet) out.print(banner_text);
  if (arguments.empty()) {
    out.print(usage_text(program_name, settings));
    return 1;
  }
  for (const auto& argument : arguments) {
    if (is_help_argument(argument)) {
      out.print(usage_text(program_name, settings));
      return 0;
    }
  }
  const std::optional<slurm_allocation> allocation = current_slurm_allocation();
  // Before anything runs: outside an allocation, "/cluster" cannot do what it says.
  if (!allocation && asks_for_cluster(arguments, settings)) {
    out.print_error(cluster_outside_allocation_message);
    return 1;
  }
  int status = 0;
  std::vector<archive_report> reports;
  try {
    std::map<std::string, archiver_identity> archivers;
    for (const auto& program : archivers_in_use(arguments, settings)) {
      const archiver_identity& archiver = archivers.emplace(program, identify_archiver(run, program)).first->second;
      if (!quiet) out.print(archiver_line(archiver));
      const std::string warnings = archiver_warnings(archiver);
      if (!warnings.empty()) out.print_warning(warnings);
    }
    for (const auto& argument : arguments) {
      const classified_argument kind = classify_argument(argument);
      if (kind.kind == argument_kind::switch_argument) {
        const switch_effect effect = apply_switch(argument, settings);
        apply_allocation(settings, allocation);
        if (effect == switch_effect::not_implemented) {
          out.print_error(txz_message);
          return 1;
        }
        // A switch value the program cannot use (a reader target, a share that does not
        // exist, no report file) must not pass silently.
        if (effect == switch_effect::invalid) {
          out.print_error(invalid_switch_message(argument));
          return 1;
        }
        continue;
      }
      reports.push_back(process_input(input_source{kind.input, kind.archive_name}, settings,
                                      archivers.at(settings.archiver_path), run, out));
      if (!reports.back().succeeded) status = 1;
    }
    if (reports.size() > 1) out.print_summary(total_line(reports));
  } catch (const interrupted_error&) {
    out.print_error("\nInterrupted: the archiver runs were stopped and the scratch files removed.\n");
    return exit_interrupted;
  } catch (const fatal_error& error) {
    out.print_error(error.what());
    return 1;
  }
  return status;
}

}  // namespace qm
