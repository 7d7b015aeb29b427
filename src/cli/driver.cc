/*
 * Takes one input from preparation to a verified result. process_input times and counts the work
 * and turns an archive_error into a printed message, while run_stages does the steps in order:
 * prepare, refuse what cannot be rebuilt, search each file and assign it to a group, build the
 * groups, compare with the one-shots, add folder entries, verify and rename. The steps share the
 * paths, the group table and the folder list, which search_items writes and add_folder_entries
 * uses up, so their order matters.
 */
#include "cli/driver.h"

#include <cinttypes>

#include "archiver/archive_checks.h"
#include "archiver/archive_paths.h"
#include "archiver/archiver_args.h"
#include "archiver/errors.h"
#include "archiver/file_utils.h"
#include "archiver/memory.h"
#include "archiver/runner.h"
#include "archiver/subprocess.h"
#include "archiver/text_format.h"
#include "archiver/trial_engine.h"
#include "assembly/assembly.h"
#include "assembly/one_shot.h"
#include "cli/input.h"
#include "cli/summary.h"
#include "cli/verification.h"
#include "search/fast_search.h"
#include "search/record.h"
#include "search/search.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

run_request archiver_request(const run_settings& settings, std::vector<std::string> args,
                             const fs::path& working_dir = {}) {
  return run_request{settings.archiver_path, std::move(args), working_dir, {}};
}

void add_folder_entries(const archive_paths& paths, const run_settings& settings, const fs::path& result,
                        const std::vector<std::string>& skipped, runner& run, console& out) {
  const fs::path folder_list = paths.list_file(0);
  // search_items writes no list when it meets no folder or when skip_dirs is set; then there is
  // nothing to add.
  if (!exists_no_follow(folder_list)) return;
  // Folders not yet in the archive are added with their attributes and times; the files
  // inside them are already there unchanged, so "-uz1" keeps them without a second copy.
  run_request request =
      archiver_request(settings,
                       {"a", "-r", "-uz1", "-bsp1", std::string("-t") + archive_type, "-mx=9", "-mmt=off",
                        list_charset_switch, literal_names_switch, links_as_links_switch, path_text(result),
                        paths.list_argument(0)},
                       paths.work_folder);
  if (!skipped.empty()) {
    // The folders are added with what they hold: leave out what was skipped (never opened).
    const fs::path excluded = paths.list_file(0).replace_filename("skipped.lst");
    for (const auto& item : skipped) append_list_line(excluded, item);
    // A full path, because the run starts in the work folder and the scratch folder may lie
    // elsewhere.
    request.args.push_back("-x@" + path_text(excluded));
  }
  check_run(run_with_progress(run, out, request, ""), "adding the folder entries failed");
  remove_file(folder_list);
}

// The Method text of every entry that has one.
std::vector<std::string> method_texts(const std::vector<listing_entry>& entries) {
  std::vector<std::string> methods;
  for (const auto& entry : entries) {
    const auto found = entry.fields.find("Method");
    if (found != entry.fields.end()) methods.push_back(found->second);
  }
  return methods;
}

// With a reader target, the one-shots are asked to keep their automatic filters within it,
// where the archiver takes "-myv"; what they hold is read back in any case.
std::vector<std::string> one_shot_switches(const run_settings& settings, bool archiver_takes_myv) {
  if (!settings.compat || !archiver_takes_myv) return {};
  return {"-myv=" + std::to_string(automatic_filters_release(*settings.compat))};
}

// Builds the test that a one-shot must pass under a reader target: no value accepts the archive, a
// text says why it is refused. Without a target the check itself is empty. The lambda holds
// references to settings and run, so it must not outlive either.
candidate_check one_shot_check(const run_settings& settings, runner& run) {
  if (!settings.compat) return {};
  return [&settings, &run](const fs::path& archive) -> std::optional<std::string> {
    const auto refused = target_refuses(
        *settings.compat, judge_readers(method_texts(list_archive_entries(run, settings.archiver_path, archive))));
    if (!refused) return std::nullopt;
    return "it holds " + *refused + ", which " + target_name(*settings.compat) + " cannot decode";
  };
}

// Returns the file items, in list order.
std::vector<std::string> search_items(archive_context& context, const std::vector<std::string>& items,
                                      group_table& table) {
  std::vector<std::string> file_items;
  // One state lives across the whole loop and is handed to both searches of each file, so whatever
  // they leave in it is there for the next file. The parameter record, by contrast, starts anew
  // for each item.
  file_search_state state;
  state.bcj2_streams_args = default_bcj2_streams_args(context.settings);
  // /fast decides every file's record up front, in a few batch runs.
  fast_search_report fast;
  // Counts files alone, while position below counts folders too. With the items "d", "d/a" and
  // "d/b", "d/a" has position 2 but takes fast.files[0]. This needs one result per file, in the
  // order the files were passed.
  std::size_t fast_file = 0;
  if (context.settings.fast) {
    std::vector<std::string> files;
    for (const auto& item : items) {
      if (!is_folder(context.paths.item(item))) files.push_back(item);
    }
    fast = fast_file_search(context, files);
  }
  const std::uint64_t count = items.size();
  for (std::uint64_t position = 1; position <= count; ++position) {
    const std::string& item = items[position - 1];
    context.out.print("\n-----------------\n");
    if (is_folder(context.paths.item(item))) {
      context.out.print(format_text("[%" PRIu64 "/%" PRIu64 "] Directory: %s\n", position, count, item.c_str()));
      // Folders get no search; their names are kept for add_folder_entries, which runs once the
      // result has been chosen.
      if (!context.settings.skip_dirs) append_list_line(context.paths.list_file(0), item);
      continue;
    }
    context.out.print(format_text("[%" PRIu64 "/%" PRIu64 "] File: %s\n", position, count, item.c_str()));
    file_items.push_back(item);
    param_record record;
    if (context.settings.fast) {
      const fast_file_result& result = fast.files[fast_file++];
      for (const auto& line : result.lines) context.out.print(line);
      assign_group(context, table, result.record, item);
      continue;
    }
    reset_record(record);
    // The filter trials and the codec search work on the same record in turn, and the file is
    // assigned to a group only after both, when its record is complete.
    run_filter_trials(context, item, record, state);
    codec_search(context, item, record, state);
    assign_group(context, table, record, item);
    context.out.clear_status_line(state.label);
  }
  if (context.settings.fast) {
    context.out.print(format_text("\nPer-file search: %" PRIu64 " archiver runs\n", fast.runs));
  }
  return file_items;
}

// The archiver turns a link to an absolute path into a link to a path under the work
// folder, which would change the link; refuse such archives rather than alter them.
// An archiver that stores named links as files would turn every link into a file.
void check_links(const archive_paths& paths, const std::vector<std::string>& items, const archiver_identity& archiver) {
  for (const auto& item : items) {
    const fs::path path = paths.item(item);
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) continue;
    // Asked only once a link is met, so an archiver that cannot keep links still rebuilds archives
    // without any.
    if (!archiver.keeps_named_links()) {
      throw archive_error("\"" + item + "\" is a symbolic link, which 7-Zip " + archiver.version.text() +
                          " would store as a regular file; rebuild archives with links with 7-Zip 21 or later");
    }
    const fs::path target = fs::read_symlink(path, error);
    // A link whose target cannot be read is refused as well, since it cannot be shown to be
    // relative.
    if (error || target.is_absolute()) {
      throw archive_error("\"" + item +
                          "\" is a symbolic link that points outside the archive; such links are not rebuilt");
    }
  }
}

// Every name goes through a list file at some point; find one that cannot before the long
// search rather than after it.
void check_list_file_names(const std::vector<std::string>& items) {
  for (const auto& item : items) {
    if (!fits_list_file(item)) {
      // one_line keeps the message on a single line even when the name itself holds a line break.
      throw archive_error("the name \"" + one_line(item) +
                          "\" holds a line break or is not UTF-8; the archiver cannot read it from a list file");
    }
  }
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
  } catch (const archive_error& error) {
    // A failed integrity test or listing is recorded as a difference, so such a result takes the
    // same way as one with wrong contents: it is renamed to the failed name and reported.
    verification.differences.push_back(error.what());
  }
  // Warnings are shown whether or not the check passes, and do not fail it by themselves.
  for (const auto& warning : verification.warnings) out.print_warning("Warning: " + warning + "\n");
  if (verification.passed()) return result_entries;
  // Moved aside before the throw, so the result no longer bears the name of a working archive when
  // process_input prints the message.
  rename_replacing(result, paths.failed_archive());
  throw archive_error("the rebuilt archive does not match the input: " + describe_differences(verification) +
                      "; it was kept as \"" + path_text(paths.failed_archive()) + "\"");
}

// Fills the report as it goes, so the fields set before a failure remain when a stage throws. Each
// stage signals failure by exception, and the final name is taken only at the end.
void run_stages(const input_source& source, const archive_paths& paths, const run_settings& settings,
                const archiver_identity& archiver, runner& run, console& out, archive_report& report) {
  // 7-Zip takes "-myv" from 24.05 on.
  const archiver_version& version = archiver.version;
  // 24.04 gives false, 24.05 and 25.00 give true; p7zip gives false whatever its version.
  const bool archiver_takes_myv = !version.p7zip && (version.major > 24 || (version.major == 24 && version.minor >= 5));
  // Declared out here so that what the prepare call puts in it lasts until this function ends, by
  // return or by exception. Standing before the engine and the context, it is also destroyed after
  // them.
  std::optional<scratch_guard> guard;
  const prepared_input input =
      source.kind == input_kind::folder ? prepare_folder_input(paths, settings, run, out, guard)
                                        : prepare_archive_input(paths, source.kind, settings, run, out, guard);
  report.input_size = input.input_size;
  // Both checks need the prepared item list, and both come before the search so that a refusal
  // costs no trials.
  check_links(paths, input.items, archiver);
  check_list_file_names(input.items);

  trial_engine engine(run, out, settings.jobs, memory_budget_bytes());
  archive_context context{settings, paths, engine, out};
  group_table table;
  const std::vector<std::string> files = search_items(context, input.items, table);

  // With no files there are no groups, and this name stays the target: add_folder_entries then
  // creates the archive from the folders alone.
  fs::path result = paths.best_archive();
  if (!table.entries.empty()) {
    const fs::path search_result = group_pass(context, table);
    // List 0 holds the folders and lists 1 to n the groups, so n + 1 is free: with three groups
    // the one-shots get list 4.
    const auto list_number = static_cast<std::uint32_t>(table.entries.size() + 1);
    const result_choice choice = keep_smallest_result(context, files, list_number, search_result,
                                                      one_shot_switches(settings, archiver_takes_myv),
                                                      one_shot_check(settings, run));
    result = choice.kept.archive;
    report.kept = choice.kept.label;
    // How much smaller the kept archive is than the runner-up: 1000 bytes against 1040 gives 40.
    // Left unset when there is no other candidate.
    if (choice.next) report.kept_margin = choice.next->size - choice.kept.size;
  }
  // Only the chosen archive gets the folder entries, and it gets them before verification, so that
  // the listing compared is that of the finished archive.
  add_folder_entries(paths, settings, result, input.skipped, run, out);
  // A folder is searched where it lies and may change during a long run, so this waits until the
  // last step that adds anything from it.
  if (source.kind == input_kind::folder) check_folder_unchanged(paths, input);

  // No archive exists when the input held no files and no folder entries were written; the run
  // then still succeeds, without a result.
  if (exists_no_follow(result)) {
    // verify_result throws on a mismatch, so nothing below is reached with an archive that differs
    // from the input.
    report.readers = judge_readers(method_texts(verify_result(paths, settings, run, out, input, result)));
    if (settings.compat) {
      // Nothing the search or the one-shots tried can get here; should it all the same, the
      // user must not ship it as readable.
      if (const auto refused = target_refuses(*settings.compat, *report.readers)) {
        throw archive_error("the result holds " + *refused + ", which " + target_name(*settings.compat) +
                            " cannot decode");
      }
    }
    // Renamed only now, so an earlier result under the final name stays in place until the new one
    // has passed every check.
    if (!rename_replacing(result, paths.final_archive())) {
      throw archive_error("cannot write \"" + path_text(paths.final_archive()) + "\"");
    }
    report.has_result = true;
    report.final_size = measure_size(paths.final_archive());
  }
  // Reached only when no stage threw; process_input prints the summary lines on the strength of
  // it.
  report.succeeded = true;
}

}  // namespace

archive_report process_archive(const std::string& name, const run_settings& settings, const archiver_identity& archiver,
                               runner& run, console& out) {
  return process_input(input_source{input_kind::seven_zip, name}, settings, archiver, run, out);
}

archive_report process_input(const input_source& source, const run_settings& settings, const archiver_identity& archiver,
                             runner& run, console& out) {
  // A steady clock, so that setting the system time during a long run does not distort the
  // durations.
  const auto started = std::chrono::steady_clock::now();
  out.set_mode({.quiet = settings.quiet, .force_progress = settings.force_progress});
  // The stages are given this wrapper in place of run, so their archiver runs are counted and
  // timed in one place.
  counting_runner counter(run);
  archive_report report;
  const archive_paths paths = input_paths(source);
  try {
    run_stages(source, paths, settings, archiver, counter, out, report);
  } catch (const archive_error& error) {
    // Only archive_error ends here, which lets the caller go on with the next input. fatal_error
    // and interrupted_error are not derived from it, so they pass through and no report is
    // returned.
    out.print_error("ERROR: " + source.name + ": " + error.what() + "\n");
  }
  // Filled in after the catch, so a failed input reports its runs and times as well.
  report.archiver_runs = counter.count();
  const auto wall = std::chrono::steady_clock::now() - started;
  // The cast drops the fraction, 59.9 seconds becoming 59; wall_seconds keeps it.
  report.elapsed = std::chrono::duration_cast<std::chrono::seconds>(wall);
  report.wall_seconds = std::chrono::duration<double>(wall).count();
  report.busy_seconds = std::chrono::duration<double>(counter.busy()).count();
  if (report.succeeded) out.print_summary(summary_lines(report));
  if (settings.show_timing) out.print_summary(timing_line(report));
  return report;
}

}  // namespace qm
