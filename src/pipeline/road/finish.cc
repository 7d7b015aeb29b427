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
#include "sevenzip/list_file.h"
#include "sevenzip/listing.h"
#include "sevenzip/seven_zip_command.h"
#include "sevenzip/readers.h"
#include "trials/progress_run.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

void add_folder_entries(const archive_paths& paths, const run_settings& settings, const fs::path& result,
                        const std::vector<std::string>& skipped, runner& run, console& out) {
  const fs::path folder_list = paths.list_file(0);
  if (!exists_no_follow(folder_list)) return;
  // Folders not yet in the archive are added with their attributes and times; the files
  // inside them are already there unchanged, so "-ux1y1z1w1" keeps them without a second copy.
  fs::path excluded;
  if (!skipped.empty()) {
    // The folders are added with what they hold: leave out what was skipped (never opened).
    excluded = paths.list_file(0).replace_filename(std::string(own_name_prefix) + "skipped.lst");
    for (const auto& item : skipped) append_list_line(excluded, item);
  }
  const run_request request =
      folder_entries_command(settings.archiver_path, paths.work_folder, result, run_input{paths.list_argument(0)}, excluded,
                             settings.entry_fields);
  check_run(run_with_progress(run, out, request, ""), "adding the folder entries failed");
  // The update rewrote the result: a run that reports success over an archive cut short fails here.
  const auto size = try_measure_size(result);
  const auto damage = size ? seven_zip_layout_problem(result, *size) : std::string("the archiver left no archive");
  if (damage) {
    throw archive_error("adding the folder entries failed: " + *damage);
  }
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
  bool keep_earlier = earlier && !replaces(*earlier, report.final_size);
  if (keep_earlier) {
    // Kept instead of a verified result, it must be as sound: whole, and every file and folder
    // of the input in it.
    const verification_result sound =
        test_against_input(input.run, input.settings.archiver_path, paths.final_archive(), prepared.expected,
                           input.settings.skip_dirs, prepared.rules);
    if (!sound.passed()) {
      earlier->gives_way = "it fails its check against the input: " + describe_differences(sound, 3);
      keep_earlier = false;
    }
  }
  if (earlier) report.earlier_result = earlier_result_note{earlier->size, keep_earlier, earlier->gives_way};
  if (keep_earlier) {
    remove_file(result);
    report.readers = earlier->readers;  // what the result the user has opens with
  } else if (!rename_replacing(result, paths.final_archive())) {
    throw archive_error("cannot write \"" + path_text(paths.final_archive()) + "\"");
  }
  report.has_result = true;
  report.result_path = path_text(paths.final_archive());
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

std::optional<std::string> check_result(input_run& input, const prepared_input& prepared, const fs::path& result,
                                        bool keep_failed) {
  const archive_paths& paths = input.paths;
  const run_settings& settings = input.settings;
  try {
    add_folder_entries(paths, settings, result, prepared.skipped, input.run, input.out);
  } catch (const run_incomplete_error&) {
    throw;  // a run that did not finish: the records and checkpoint let a rerun go on
  } catch (const archive_error& error) {
    // The update failed, not the result: what it left is no evidence worth keeping.
    remove_file(result);
    return error.what();
  }
  if (!exists_no_follow(result)) return std::nullopt;
  std::vector<listing_entry> entries;
  const verification_result verification = test_against_input(
      input.run, settings.archiver_path, result, prepared.expected, settings.skip_dirs, prepared.rules, &entries);
  for (const auto& warning : verification.warnings) input.out.print_warning("Warning: " + warning + "\n");
  std::optional<std::string> failure;
  std::optional<reader_verdict> readers;
  if (!verification.passed()) {
    failure = "the rebuilt archive does not match the input: " + describe_differences(verification);
  } else {
    readers = judge_readers(method_texts(entries));
    // Nothing the search or the one-shots tried can get here; should it all the same, the
    // user must not ship it as readable.
    if (const auto refusal = result_refusal(settings, *readers)) failure = "the result " + *refusal;
  }
  if (!failure) {
    input.report.readers = readers;
    input.report.result_files.clear();
    record_result_files(entries, input.report);
    return std::nullopt;
  }
  const fs::path kept = keep_failed ? unused_failed_name(paths) : fs::path();
  if (!kept.empty() && rename_replacing(result, kept)) return *failure + "; it was kept as \"" + path_text(kept) + "\"";
  remove_file(result);
  return failure;
}

void finish_result(input_run& input, const prepared_input& prepared, const fs::path& result) {
  remove_file(input.paths.list_file(0));
  if (input.source.kind == input_kind::folder) check_folder_unchanged(input.paths, prepared);
  if (!exists_no_follow(result)) return;
  give_final_name(input, prepared, result);
}

}  // namespace qm
