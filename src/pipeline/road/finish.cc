#include "pipeline/road/finish.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "base/errors.h"
#include "pipeline/keeping/earlier_result.h"
#include "pipeline/checks/verification.h"
#include "pipeline/inputs/folder_input.h"
#include "platform/file_utils.h"
#include "sevenzip/archive_checks.h"
#include "sevenzip/archive_layout.h"
#include "sevenzip/listing.h"
#include "sevenzip/seven_zip_command.h"
#include "sevenzip/readers.h"
#include "trials/engine/progress_run.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

void add_folder_entries(const archive_paths& paths, const run_settings& settings, const fs::path& result,
                        const std::vector<std::string>& skipped, runner& run, console& out) {
  const fs::path folder_list = paths.list_file(0);
  if (!exists_no_follow(folder_list)) return;
  // Folders not yet in the archive are added with their attributes and times; the files
  // inside them are already there unchanged, so "-uz1" keeps them without a second copy.
  fs::path excluded;
  if (!skipped.empty()) {
    // The folders are added with what they hold: leave out what was skipped (never opened).
    excluded = paths.list_file(0).replace_filename(std::string(own_name_prefix) + "skipped.lst");
    for (const auto& item : skipped) append_list_line(excluded, item);
  }
  const run_request request =
      folder_entries_command(settings.archiver_path, paths.work_folder, result, run_input{paths.list_argument(0)}, excluded);
  check_run(run_with_progress(run, out, request, ""), "adding the folder entries failed");
  // The update rewrote the result: a run that reports success over an archive cut short fails here.
  const auto size = try_measure_size(result);
  const auto damage = size ? seven_zip_layout_problem(result, *size) : std::string("the archiver left no archive");
  if (damage) {
    throw archive_error("adding the folder entries failed: " + *damage);
  }
  remove_file(folder_list);
}

// "<name> (qlmk <tag>).7z", or with the first number from 2 on that no file bears yet: an
// earlier one, or a file of the user's, is never replaced. Empty when none is free.
fs::path unused_name(const archive_paths& paths, const std::string& tag) {
  for (unsigned number = 1; number <= 1000; ++number) {
    const fs::path name = number == 1 ? paths.tagged_archive(tag) : paths.tagged_archive(tag + " " + std::to_string(number));
    if (!exists_no_follow(name)) return name;
  }
  return {};
}

fs::path unused_failed_name(const archive_paths& paths) { return unused_name(paths, "failed"); }

// The verified result takes the final name, unless an earlier result of this input there is
// as small or smaller. What took the name during the run and is not a result of this input
// (another run's, with the same "/o#") is never replaced: this run's goes to a free name.
void give_final_name(input_run& input, const prepared_input& prepared, const fs::path& result) {
  const archive_paths& paths = input.paths;
  archive_report& report = input.report;
  report.final_size = measure_size(result);
  std::optional<earlier_result> earlier;
  try {
    earlier = judge_earlier_result(paths, input.settings, input.run, prepared);
  } catch (const run_incomplete_error&) {
    throw;
  } catch (const archive_error& taken) {
    const fs::path kept = unused_name(paths, "final best");
    const bool moved = !kept.empty() && rename_replacing(result, kept);
    throw archive_error(std::string(taken.what()) +
                        (moved ? "; this run's result was kept as \"" + path_text(kept) + "\"" : std::string()));
  }
  const bool keep_earlier = earlier && !replaces(*earlier, report.final_size);
  if (earlier) report.earlier_result = earlier_result_note{earlier->size, keep_earlier, earlier->unreadable};
  if (keep_earlier) {
    remove_file(result);
    report.readers = earlier->readers;  // what the result the user has opens with
  } else if (!rename_replacing(result, paths.final_archive())) {
    throw archive_error("cannot write \"" + path_text(paths.final_archive()) + "\"");
  }
  report.has_result = true;
  report.result_path = path_text(paths.final_archive());
}

// Returns the result's listing.
std::vector<listing_entry> verify_result(const archive_paths& paths, const run_settings& settings, runner& run,
                                         console& out, const prepared_input& input, const fs::path& result) {
  verification_result verification;
  std::vector<listing_entry> result_entries;
  try {
    test_archive_integrity(run, settings.archiver_path, result);
    result_entries = list_archive_entries(run, settings.archiver_path, result);
    verification = compare_contents(input.expected, result_entries, settings.skip_dirs, input.time_precision_ns);
  } catch (const run_incomplete_error&) {
    throw;  // the check itself did not finish: the input fails, the result is not judged
  } catch (const archive_error& error) {
    verification.differences.push_back(error.what());
  }
  for (const auto& warning : verification.warnings) out.print_warning("Warning: " + warning + "\n");
  if (verification.passed()) return result_entries;
  const fs::path kept = unused_failed_name(paths);
  const bool moved = !kept.empty() && rename_replacing(result, kept);
  throw archive_error("the rebuilt archive does not match the input: " + describe_differences(verification) +
                      (moved ? "; it was kept as \"" + path_text(kept) + "\"" : std::string()));
}

void record_result_files(const std::vector<listing_entry>& entries, archive_report& report) {
  for (const auto& entry : entries) {
    if (entry.folder) continue;
    listed_file file;
    if (const auto method = entry.fields.find("Method"); method != entry.fields.end()) file.method = method->second;
    if (const auto packed = entry.fields.find("Packed Size"); packed != entry.fields.end()) {
      file.packed_size = std::strtoull(packed->second.c_str(), nullptr, 10);
    }
    report.result_files[entry.path] = file;
  }
}

}  // namespace

void finish_result(input_run& input, const prepared_input& prepared, const fs::path& result, run_records& records) {
  const archive_paths& paths = input.paths;
  const run_settings& settings = input.settings;
  archive_report& report = input.report;
  add_folder_entries(paths, settings, result, prepared.skipped, input.run, input.out);
  if (input.source.kind == input_kind::folder) check_folder_unchanged(paths, prepared);
  if (!exists_no_follow(result)) return;
  std::vector<listing_entry> result_entries;
  try {
    result_entries = verify_result(paths, settings, input.run, input.out, prepared, result);
  } catch (const run_incomplete_error&) {
    throw;  // a check that did not finish: the records and checkpoint let a rerun go on
  } catch (const archive_error&) {
    // Going on from these records and checkpoints would only make the same result again.
    records.remove_after_success(settings.keep_records);
    throw;
  }
  report.readers = judge_readers(method_texts(result_entries));
  record_result_files(result_entries, report);
  if (settings.compat) {
    // Nothing the search or the one-shots tried can get here; should it all the same, the
    // user must not ship it as readable.
    if (const auto refused = target_refuses(*settings.compat, *report.readers)) {
      throw archive_error("the result holds " + *refused + ", which " + target_name(*settings.compat) +
                          " cannot decode");
    }
  }
  give_final_name(input, prepared, result);
}

}  // namespace qm
