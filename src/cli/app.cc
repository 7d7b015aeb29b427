#include "cli/app.h"

#include <algorithm>
#include <map>
#include <optional>

#include "sevenzip/archiver_identity.h"
#include "base/errors.h"
#include "platform/file_utils.h"
#include "cli/arguments.h"
#include "pipeline/road/driver.h"
#include "pipeline/inputs/input.h"
#include "cli/settings.h"
#include "cli/switches.h"
#include "pipeline/reports/summary.h"

namespace qm {
namespace {

// Each argument with what it is, classified once (a look at the file system each) for every
// walk over the command line: the walks cannot disagree about an argument.
struct command_argument {
  const std::string& text;
  classified_argument kind;
  bool is_switch() const { return kind.kind == argument_kind::switch_argument; }
};

std::vector<command_argument> classify_all(const std::vector<std::string>& arguments) {
  std::vector<command_argument> classified;
  classified.reserve(arguments.size());
  for (const auto& argument : arguments) classified.push_back({argument, classify_argument(argument)});
  return classified;
}

// "/q" before the first archive name makes the whole run quiet, the banner included.
bool quiet_from_the_start(const std::vector<command_argument>& arguments) {
  run_settings settings;
  for (const auto& argument : arguments) {
    if (!argument.is_switch()) break;
    apply_switch(argument.text, settings);
  }
  return settings.quiet;
}

// Every archiver the archives will be rebuilt with, in the order of first use, so that
// each is identified once, before any archive is touched.
std::vector<std::string> archivers_in_use(const std::vector<command_argument>& arguments, run_settings settings) {
  std::vector<std::string> programs;
  for (const auto& argument : arguments) {
    if (argument.is_switch()) {
      // "/txz" stops the run before any archiver after it is started.
      if (apply_switch(argument.text, settings) == switch_effect::not_implemented) break;
      continue;
    }
    if (std::find(programs.begin(), programs.end(), settings.archiver_path) == programs.end()) {
      programs.push_back(settings.archiver_path);
    }
  }
  return programs;
}

// The whole command line, read before any archive is touched, up to a switch that stops the
// run: those that match none are named, since a mistyped "/fast" would otherwise run the
// full search for hours; so is the text a switch matched by its head left unread, and a
// switch after the last input, which applies to nothing; a value that cannot be used stops
// the run before any archiver starts; and "/cluster" outside an allocation cannot do what
// it says.
struct switch_survey {
  std::vector<std::string> warnings;
  std::optional<std::string> error;  // the run stops before it starts
  bool asks_for_cluster = false;
};

switch_survey survey_switches(const std::vector<command_argument>& arguments, run_settings settings) {
  switch_survey survey;
  std::size_t inputs_left = 0;
  for (const auto& argument : arguments) {
    if (!argument.is_switch()) ++inputs_left;
  }
  const bool any_input = inputs_left > 0;
  for (const auto& [argument, kind] : arguments) {
    if (kind.kind == argument_kind::archive) {
      --inputs_left;
      continue;
    }
    const switch_reading reading = read_switch(argument, settings);
    if (reading.effect == switch_effect::not_implemented) break;
    if (reading.effect == switch_effect::invalid) {
      survey.error = invalid_switch_message(argument);
      break;
    }
    if (reading.effect == switch_effect::unknown) survey.warnings.push_back(unknown_switch_warning(argument));
    if (!reading.unread.empty()) survey.warnings.push_back(unread_switch_warning(argument, reading.unread));
    // Without any input nothing runs, and that is plain enough; an unknown switch is named once.
    if (inputs_left == 0 && any_input && reading.effect != switch_effect::unknown) {
      survey.warnings.push_back(unused_switch_warning(argument));
    }
    if (settings.use_cluster) survey.asks_for_cluster = true;
  }
  return survey;
}

}  // namespace

int run_program(const std::string& program_name, const std::vector<std::string>& arguments, runner& run, console& out) {
  run_settings settings = default_settings();
  for (const auto& argument : arguments) {
    if (argument == "--version") {
      out.print(version_text());
      return 0;
    }
  }
  const std::vector<command_argument> classified = classify_all(arguments);
  const bool quiet = quiet_from_the_start(classified);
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
  const switch_survey survey = survey_switches(classified, settings);
  for (const auto& warning : survey.warnings) out.print_warning(warning);
  if (survey.error) {
    out.print_error(*survey.error);
    return 1;
  }
  const std::optional<slurm_allocation> allocation = current_slurm_allocation();
  if (!allocation && survey.asks_for_cluster) {
    out.print_error(cluster_outside_allocation_message);
    return 1;
  }
  int status = 0;
  std::vector<archive_report> reports;
  try {
    std::map<std::string, archiver_identity> archivers;
    std::map<std::string, std::string> results;  // each result this run writes, and its input
    for (const auto& program : archivers_in_use(classified, settings)) {
      const archiver_identity& archiver = archivers.emplace(program, identify_archiver(run, program)).first->second;
      if (!quiet) out.print(archiver_line(archiver));
      const std::string warnings = archiver_warnings(archiver);
      if (!warnings.empty()) out.print_warning(warnings);
    }
    if (!quiet && !archivers.empty()) out.print(processors_line(usable_processors()));
    for (const auto& [argument, kind] : classified) {
      if (run.interrupt_requested()) throw interrupted_error();
      if (kind.kind == argument_kind::switch_argument) {
        const switch_effect effect = apply_switch(argument, settings);
        apply_allocation(settings, allocation);
        if (effect == switch_effect::not_implemented) {
          out.print_error(txz_message);
          return 1;
        }
        continue;
      }
      const input_source source{kind.input, kind.archive_name};
      // Two inputs of the same name from different folders would share every name in one
      // output folder: the second would replace the first one's result.
      const archive_paths paths = input_paths(source, settings.output_folder);
      const auto [earlier, fresh] = results.emplace(path_text(paths.final_archive()), path_text(paths.archive));
      if (!fresh && earlier->second != path_text(paths.archive)) {
        out.print_error("ERROR: " + source.name + ": its result \"" + earlier->first +
                        "\" would replace the one this run made of \"" + earlier->second +
                        "\"; rebuild it with another /o#\n");
        status = 1;
        continue;
      }
      reports.push_back(process_archive(source, settings, archivers.at(settings.archiver_path), run, out));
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
