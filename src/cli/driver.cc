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
#include "cli/summary.h"
#include "cli/verification.h"
#include "search/record.h"
#include "search/search.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

constexpr const char* extraction_label = "Extracting archive . . .";

// Removes what one archive's processing leaves behind, on every road out of it: the
// work folder (only ever one this run made) and every scratch archive. Never the input,
// never a final archive.
class scratch_guard {
 public:
  scratch_guard(const archive_paths& paths, unsigned jobs) : paths_(paths), jobs_(jobs) { remove_leftovers(); }
  ~scratch_guard() {
    remove_leftovers();
    if (owns_work_folder_) {
      std::error_code error;
      fs::remove_all(paths_.work_folder, error);  // removes links, never what they point to
    }
  }
  void own_work_folder() { owns_work_folder_ = true; }

 private:
  void remove_leftovers() const {
    for (const char* tag : {"test", "bkp", "best", "best2", "cycle"}) {
      for (unsigned number = 0; number < scratch_names(jobs_); ++number) {
        qm::remove_scratch(scratch_path(paths_.result(tag), number));
      }
    }
  }

  const archive_paths& paths_;
  unsigned jobs_;
  bool owns_work_folder_ = false;
};

run_request archiver_request(const run_settings& settings, std::vector<std::string> args,
                             const fs::path& working_dir = {}) {
  return run_request{settings.archiver_path, std::move(args), working_dir, {}};
}

void check_run(const run_result& result, const std::string& what) {
  if (result.interrupted || interrupt_requested()) throw interrupted_error();
  if (!result.succeeded()) {
    const std::string message = one_line(result.error_text);
    throw archive_error(what +
                        (message.empty() ? format_text(" (exit status %d)", result.exit_status) : ": " + message));
  }
}

void extract(const archive_paths& paths, const run_settings& settings, runner& run, console& out) {
  // "-p": an empty password, so that an encrypted archive fails at once instead of asking.
  run_request request = archiver_request(
      settings, {"x", "-y", "-bsp1", "-p", "-o" + path_text(paths.work_folder), "--", path_text(paths.archive)});
  check_run(run_with_progress(run, out, request, extraction_label), "extraction failed");
}

void add_folder_entries(const archive_paths& paths, const run_settings& settings, const fs::path& result, runner& run,
                        console& out) {
  const fs::path folder_list = paths.list_file(0);
  if (!exists_no_follow(folder_list)) return;
  // Folders not yet in the archive are added with their attributes and times; the files
  // inside them are already there unchanged, so "-uz1" keeps them without a second copy.
  run_request request =
      archiver_request(settings,
                       {"a", "-r", "-uz1", "-bsp1", std::string("-t") + archive_type, "-mx=9", "-mmt=off",
                        list_charset_switch, literal_names_switch, links_as_links_switch, path_text(result), "@0.lst"},
                       paths.work_folder);
  check_run(run_with_progress(run, out, request, ""), "adding the folder entries failed");
  remove_file(folder_list);
}

void search_items(archive_context& context, const std::vector<std::string>& items, group_table& table) {
  file_search_state state;
  state.bcj2_streams_args = default_bcj2_streams_args(context.settings);
  const std::uint64_t count = items.size();
  for (std::uint64_t position = 1; position <= count; ++position) {
    const std::string& item = items[position - 1];
    context.out.print("\n-----------------\n");
    if (is_folder(context.paths.item(item))) {
      context.out.print(format_text("[%" PRIu64 "/%" PRIu64 "] Directory: %s\n", position, count, item.c_str()));
      if (!context.settings.skip_dirs) append_list_line(context.paths.list_file(0), item);
      continue;
    }
    context.out.print(format_text("[%" PRIu64 "/%" PRIu64 "] File: %s\n", position, count, item.c_str()));
    param_record record;
    reset_record(record);
    run_filter_trials(context, item, record, state);
    codec_search(context, item, record, state);
    assign_group(context, table, record, item);
    context.out.clear_status_line(state.label);
  }
}

// Room for the extracted files and for the scratch and result archives beside them.
void check_disk_space(const archive_paths& paths, const std::vector<listing_entry>& entries, std::uint64_t input_size) {
  std::uint64_t needed = input_size * 2;
  for (const auto& entry : entries) {
    if (!entry.folder) needed += entry.size.value_or(0);
  }
  std::error_code error;
  const fs::space_info space = fs::space(paths.archive.parent_path(), error);
  if (!error && space.available < needed) {
    throw archive_error(format_text("not enough disk space beside the archive: %" PRIu64 " bytes needed, %" PRIu64
                                    " available",
                                    needed, static_cast<std::uint64_t>(space.available)));
  }
}

void create_work_folder(const archive_paths& paths) {
  std::error_code error;
  if (!fs::create_directory(paths.work_folder, error) || error) {
    throw archive_error("cannot create the work folder \"" + path_text(paths.work_folder) +
                        "\": " + (error ? error.message() : std::string("it already exists")));
  }
}

// The archiver turns a link to an absolute path into a link to a path under the work
// folder, which would change the link; refuse such archives rather than alter them.
void check_links(const archive_paths& paths, const std::vector<std::string>& items) {
  for (const auto& item : items) {
    const fs::path path = paths.item(item);
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) continue;
    const fs::path target = fs::read_symlink(path, error);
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
      throw archive_error("the name \"" + one_line(item) +
                          "\" holds a line break or is not UTF-8; the archiver cannot read it from a list file");
    }
  }
}

void verify_result(const archive_paths& paths, const run_settings& settings, runner& run, console& out,
                   const std::vector<listing_entry>& input_entries, const fs::path& result) {
  verification_result verification;
  try {
    test_archive_integrity(run, settings.archiver_path, result);
    verification =
        compare_contents(input_entries, list_archive_entries(run, settings.archiver_path, result), settings.skip_dirs);
  } catch (const archive_error& error) {
    verification.differences.push_back(error.what());
  }
  for (const auto& warning : verification.warnings) out.print_warning("Warning: " + warning + "\n");
  if (verification.passed()) return;
  rename_replacing(result, paths.failed_archive());
  throw archive_error("the rebuilt archive does not match the input: " + describe_differences(verification) +
                      "; it was kept as \"" + path_text(paths.failed_archive()) + "\"");
}

void run_stages(const archive_paths& paths, const run_settings& settings, runner& run, console& out,
                archive_report& report) {
  if (is_folder(paths.archive)) throw archive_error("\"" + path_text(paths.archive) + "\" is a folder, not an archive");
  const auto input_size = try_measure_size(paths.archive);
  if (!input_size) fatal_size_failure("Cannot open \"" + path_text(paths.archive) + "\".\n");
  report.input_size = *input_size;
  if (exists_no_follow(paths.work_folder)) {
    throw archive_error("the work folder \"" + path_text(paths.work_folder) +
                        "\" already exists; it is left as it is. Move it away and try again");
  }
  const std::vector<listing_entry> input_entries = list_archive_entries(run, settings.archiver_path, paths.archive);
  check_disk_space(paths, input_entries, *input_size);

  scratch_guard guard(paths, settings.jobs);
  create_work_folder(paths);
  guard.own_work_folder();
  extract(paths, settings, run, out);

  std::vector<std::string> items;
  list_tree(paths.work_folder, items);
  check_links(paths, items);
  check_list_file_names(items);

  trial_engine engine(run, out, settings.jobs, memory_budget_bytes());
  archive_context context{settings, paths, engine, out};
  group_table table;
  search_items(context, items, table);

  fs::path result = paths.best_archive();
  if (!table.entries.empty()) result = group_pass(context, table);
  add_folder_entries(paths, settings, result, run, out);

  if (exists_no_follow(result)) {
    verify_result(paths, settings, run, out, input_entries, result);
    if (!rename_replacing(result, paths.final_archive())) {
      throw archive_error("cannot write \"" + path_text(paths.final_archive()) + "\"");
    }
    report.has_result = true;
    report.final_size = measure_size(paths.final_archive());
  }
  report.succeeded = true;
}

}  // namespace

archive_report process_archive(const std::string& name, const run_settings& settings, runner& run, console& out) {
  const auto started = std::chrono::steady_clock::now();
  out.set_mode({.quiet = settings.quiet, .force_progress = settings.force_progress});
  counting_runner counter(run);
  archive_report report;
  const archive_paths paths(name);
  try {
    run_stages(paths, settings, counter, out, report);
  } catch (const archive_error& error) {
    out.print_error("ERROR: " + name + ": " + error.what() + "\n");
  }
  report.archiver_runs = counter.count();
  const auto wall = std::chrono::steady_clock::now() - started;
  report.elapsed = std::chrono::duration_cast<std::chrono::seconds>(wall);
  report.wall_seconds = std::chrono::duration<double>(wall).count();
  report.busy_seconds = std::chrono::duration<double>(counter.busy()).count();
  if (report.succeeded) out.print_summary(summary_lines(report));
  if (settings.show_timing) out.print_summary(timing_line(report));
  return report;
}

}  // namespace qm
