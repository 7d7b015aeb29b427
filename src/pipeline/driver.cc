#include "pipeline/driver.h"

#include <cinttypes>

#include "sevenzip/archive_checks.h"
#include "sevenzip/archive_layout.h"
#include "base/archive_paths.h"
#include "sevenzip/archiver_identity.h"
#include "base/errors.h"
#include "platform/file_utils.h"
#include "sevenzip/method_chain.h"
#include "sevenzip/seven_zip_command.h"
#include "platform/memory.h"
#include "trials/progress_run.h"
#include "platform/runner.h"
#include "trials/slurm_step_runner.h"
#include "platform/subprocess.h"
#include "base/text_format.h"
#include "trials/trial_engine.h"
#include "assembly/assembly.h"
#include "assembly/one_shot.h"
#include "pipeline/archive_progress.h"
#include "pipeline/input.h"
#include "pipeline/json_report.h"
#include "pipeline/resume.h"
#include "pipeline/shard.h"
#include "pipeline/summary.h"
#include "pipeline/verification.h"
#include "pipeline/work_folder.h"
#include "search/fast_search.h"
#include "search/record.h"
#include "search/search.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// Shows where the archive stands on the status line for as long as it is processed.
class status_source_guard {
 public:
  status_source_guard(console& out, console::status_source source) : out_(out) {
    out_.set_status_source(std::move(source));
  }
  ~status_source_guard() { out_.set_status_source({}); }
  status_source_guard(const status_source_guard&) = delete;
  status_source_guard& operator=(const status_source_guard&) = delete;

 private:
  console& out_;
};

// The archiver runs and wall time of each phase, for the report.
class phase_log {
 public:
  phase_log(const counting_runner& counter, series_log& series, std::vector<phase_tally>& phases)
      : counter_(counter), series_(series), phases_(phases) {}
  ~phase_log() { end(); }
  phase_log(const phase_log&) = delete;
  phase_log& operator=(const phase_log&) = delete;

  void begin(std::string name) {
    end();
    current_ = std::move(name);
    runs_at_start_ = counter_.count();
    run_time_at_start_ = counter_.run_time();
    series_.take();  // those of the phase before, should it have been cut short
    started_ = std::chrono::steady_clock::now();
  }
  void end() {
    if (current_.empty()) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const double run_seconds = std::chrono::duration<double>(counter_.run_time() - run_time_at_start_).count();
    phases_.push_back({std::move(current_), counter_.count() - runs_at_start_, seconds, run_seconds, series_.take()});
    current_.clear();
  }

 private:
  const counting_runner& counter_;
  series_log& series_;
  std::vector<phase_tally>& phases_;
  std::string current_;
  std::uint64_t runs_at_start_ = 0;
  std::chrono::steady_clock::duration run_time_at_start_{0};
  std::chrono::steady_clock::time_point started_;
};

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

// The Method text of every entry that has one.
std::vector<std::string> method_texts(const std::vector<listing_entry>& entries) {
  std::vector<std::string> methods;
  for (const auto& entry : entries) {
    const auto found = entry.fields.find("Method");
    if (found != entry.fields.end()) methods.push_back(found->second);
  }
  return methods;
}

candidate_check one_shot_check(const run_settings& settings, runner& run) {
  if (!settings.compat) return {};
  return [&settings, &run](const fs::path& archive) -> std::optional<std::string> {
    const auto refused = target_refuses(
        *settings.compat, judge_readers(method_texts(list_archive_entries(run, settings.archiver_path, archive))));
    if (!refused) return std::nullopt;
    return "it holds " + *refused + ", which " + target_name(*settings.compat) + " cannot decode";
  };
}

void print_item_head(archive_context& context, const char* kind, std::uint64_t position, std::uint64_t count,
                     const std::string& item) {
  context.out.print("\n-----------------\n");
  context.out.print(format_text("[%" PRIu64 "/%" PRIu64 "] %s: %s\n", position, count, kind, item.c_str()));
}

// The group phase as the table stands.
std::vector<planned_group> group_plan(const group_table& table, const search_settings& settings) {
  std::vector<planned_group> plan;
  for (const auto& entry : table.entries) {
    // A large group's /fast search runs on a sample.
    const std::uint64_t bytes =
        settings.fast && entry->data_bytes > fast_sample_above ? fast_sample_bytes : entry->data_bytes;
    plan.push_back({planned_group_runs(settings, *entry), bytes});
  }
  return plan;
}

// Returns the file items, in list order.
std::vector<std::string> search_items(archive_context& context, const std::vector<std::string>& items,
                                      bool skip_dirs, group_table& table, run_records& records,
                                      archive_progress& progress, std::vector<file_decision>& decisions) {
  // Each item is looked at once: a folder, or a file and its size (for the status line's
  // plan and for the report's decisions alike).
  struct item_facts {
    bool folder = false;
    std::uint64_t size = 0;
  };
  std::vector<item_facts> facts;
  facts.reserve(items.size());
  for (const auto& item : items) {
    const bool folder = is_folder(context.paths.item(item));
    facts.push_back({folder, folder ? 0 : try_measure_size(context.paths.item(item)).value_or(0)});
  }
  std::vector<std::string> file_items;
  if (!context.settings.fast) {
    std::vector<std::uint64_t> sizes;
    for (const item_facts& fact : facts) {
      if (!fact.folder) sizes.push_back(fact.size);
    }
    progress.start_files(std::move(sizes));
  }
  // /fast decides every file's record up front, in a few batch runs.
  std::vector<recalled_or_fast> fast;
  std::size_t fast_file = 0;
  std::optional<std::uint64_t> fast_runs;
  if (context.settings.fast) {
    std::vector<std::string> files;
    for (std::size_t index = 0; index < items.size(); ++index) {
      if (!facts[index].folder) files.push_back(items[index]);
    }
    progress.start_batched_files(files.size());
    fast = fast_search_or_recall(context, records, files, fast_runs);
  }
  const std::uint64_t count = items.size();
  for (std::uint64_t position = 1; position <= count; ++position) {
    const std::string& item = items[position - 1];
    const item_facts& fact = facts[position - 1];
    if (fact.folder) {
      print_item_head(context, "Directory", position, count, item);
      if (!skip_dirs) append_list_line(context.paths.list_file(0), item);
      continue;
    }
    print_item_head(context, "File", position, count, item);
    file_items.push_back(item);
    if (context.settings.fast) {
      const recalled_or_fast& result = fast[fast_file++];
      context.out.print(result.text);
      assign_group(table, result.record, item, context.settings.ignore_level, context.paths);
      decisions.push_back({item, fact.size, result.record});
      continue;
    }
    progress.start_file();
    const param_record record = search_or_recall(context, records, item);
    assign_group(table, record, item, context.settings.ignore_level, context.paths);
    decisions.push_back({item, fact.size, record});
    progress.finish_file();
    progress.plan_groups(group_plan(table, context.settings));
    context.out.clear_status_line();
  }
  if (fast_runs) {
    context.out.print(format_text("\nPer-file search: %" PRIu64 " archiver runs\n", *fast_runs));
  }
  return file_items;
}

// Extracts only the named files (a shard's share), through a list file in the work folder.
void extract_share(const archive_paths& paths, const run_settings& settings, runner& run, console& out,
                   const std::vector<std::string>& share) {
  if (share.empty()) return;  // an empty list would not mean "nothing"
  const fs::path list = paths.scratch_folder / (std::string(own_name_prefix) + "share.lst");
  for (const auto& name : share) append_list_line(list, name);
  const run_request request = listed_extraction_command(settings.archiver_path, paths.archive, paths.work_folder, list);
  check_run(run_with_progress(run, out, request, "Extracting archive . . ."), "extraction failed");
  remove_file(list);
}

// The archiver turns a link to an absolute path into a link to a path under the work
// folder, which would change the link; refuse such archives rather than alter them.
// An archiver that stores named links as files would turn every link into a file.
void check_links(const archive_paths& paths, const std::vector<std::string>& items, const archiver_identity& archiver) {
  for (const auto& item : items) {
    const fs::path path = paths.item(item);
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) continue;
    if (!archiver.keeps_named_links()) {
      throw archive_error("\"" + item + "\" is a symbolic link, which 7-Zip " + archiver.version.text() +
                          " would store as a regular file; rebuild archives with links with 7-Zip 21 or later");
    }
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
  for (const auto& item : items) require_listable(item);
}

// A name for a result that failed its check that no file bears yet: an earlier one, or a
// file of the user's, is never replaced. Empty when none is free.
fs::path unused_failed_name(const archive_paths& paths) {
  for (unsigned number = 1; number <= 1000; ++number) {
    const fs::path name = number == 1 ? paths.failed_archive()
                                      : paths.tagged_archive("failed " + std::to_string(number));
    if (!exists_no_follow(name)) return name;
  }
  return {};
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

// The records of this run, with the time they cost noted in the report on every way out.
class noted_records : public run_records {
 public:
  noted_records(const archive_paths& paths, const run_settings& settings, std::string archiver, archive_report& report)
      : run_records(paths, settings, std::move(archiver)), report_(report) {}
  ~noted_records() { report_.records_seconds = seconds_spent(); }
  noted_records(const noted_records&) = delete;
  noted_records& operator=(const noted_records&) = delete;

 private:
  archive_report& report_;
};

// A shard of a 7z archive searches its share of the files, records them and makes no
// archive.
void run_shard(const archive_paths& paths, const run_settings& settings, const archiver_identity& archiver,
               runner& run, console& out, archive_report& report) {
  if (is_folder(paths.archive)) throw archive_error("\"" + path_text(paths.archive) + "\" is a folder, not an archive");
  const auto input_size = try_measure_size(paths.archive);
  if (!input_size) fatal_size_failure("Cannot open \"" + path_text(paths.archive) + "\".\n");
  report.input_size = *input_size;
  require_no_scratch_folder(paths, out);
  const std::vector<listing_entry> entries = list_archive_entries(run, settings.archiver_path, paths.archive);
  check_own_names(entries);
  scratch_guard guard(paths, settings.jobs);
  create_scratch_folder(paths, guard);
  noted_records records(paths, settings, archiver_key(archiver), report);
  extract_share(paths, settings, run, out, shard_share(entries, settings.shard_index, settings.shard_count));

  std::vector<std::string> files;
  list_tree(paths.work_folder, files);
  std::erase_if(files, [&](const std::string& item) { return is_own_item(item) || is_folder(paths.item(item)); });
  check_links(paths, files, archiver);
  check_list_file_names(files);
  trial_engine engine(run, out, settings.jobs, memory_budget_bytes());
  archive_context context{settings, paths, engine, out};
  for (std::uint64_t position = 1; position <= files.size(); ++position) {
    print_item_head(context, "File", position, files.size(), files[position - 1]);
    search_or_recall(context, records, files[position - 1]);
    out.clear_status_line();
  }
  const auto recalled = static_cast<std::uint64_t>(records.recalled_count());
  out.print_summary(format_text("\n%s: %" PRIu64 " files searched, %" PRIu64
                                " taken from earlier records, written to \"%s\"\n",
                                shard_tag(settings).c_str(), static_cast<std::uint64_t>(files.size()) - recalled,
                                recalled, path_text(paths.records_file()).c_str()));
  report.shard = true;
  report.succeeded = true;
}

// The group pass, going on from the checkpoint of an earlier run when there is one.
fs::path build_groups(archive_context& context, group_table& table, run_records& records,
                      archive_progress& progress) {
  group_pass_resume resume;
  const auto group_count = static_cast<std::uint32_t>(table.entries.size());
  resume.groups_done = records.restore_checkpoint(groups_archive(context), group_count);
  if (resume.groups_done > 0) {
    context.out.print(format_text("\nGroups 1 to %" PRIu32 " of %" PRIu32
                                  ": taken from the checkpoint of an earlier run\n",
                                  resume.groups_done, group_count));
  }
  resume.steps = records.restore_steps(resume.groups_done);
  resume.after_group = [&](std::uint32_t done, const fs::path& groups) { records.save_checkpoint(done, groups); };
  resume.after_step = [&](std::uint32_t group, const group_steps& steps) { records.save_steps(group, steps); };
  return group_pass(context, table, resume, [&](std::size_t slot) { progress.start_group(slot); });
}

// The groups as the pass left them, and each file's group.
void record_groups(const group_table& table, archive_report& report) {
  std::map<std::string, std::uint32_t> group_of;
  for (std::size_t slot = 0; slot < table.entries.size(); ++slot) {
    const group_entry& entry = *table.entries[slot];
    const auto number = static_cast<std::uint32_t>(slot + 1);
    report.groups.push_back({number, entry.record, entry.members, entry.data_bytes});
    for (const auto& member : entry.members) group_of[member] = number;
  }
  for (auto& file : report.files) file.group = group_of[file.item];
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

const char* kind_text(input_kind kind) {
  switch (kind) {
    case input_kind::seven_zip:
      return "7z";
    case input_kind::other_archive:
      return "archive";
    case input_kind::folder:
      return "folder";
  }
  return "7z";
}

void run_stages(const input_source& source, const archive_paths& paths, const run_settings& settings,
                const archiver_identity& archiver, runner& run, console& out, archive_progress& progress,
                phase_log& phases, series_log& series, archive_report& report) {
  phases.begin("input");
  check_output_folder(paths, settings);
  if (settings.shard_count > 0) {
    if (source.kind != input_kind::seven_zip) throw archive_error("only 7z archives can be split into shards");
    // /fast judges the files in batches: a share of them could be judged differently.
    if (settings.fast) throw archive_error("/fast judges all files together; it cannot be split into shards");
    return run_shard(paths, settings, archiver, run, out, report);
  }
  std::optional<scratch_guard> guard;
  const prepared_input input = source.kind == input_kind::folder
                                   ? prepare_folder_input(paths, settings, run, out, guard)
                                   : prepare_archive_input(paths, source.kind, settings, run, out, guard);
  report.input_size = input.input_size;
  check_links(paths, input.items, archiver);
  check_list_file_names(input.items);
  noted_records records(paths, settings, archiver_key(archiver), report);

  trial_engine engine(run, out, settings.jobs, memory_budget_bytes(), &series);
  archive_context context{settings, paths, engine, out};
  group_table table;
  phases.begin("files");
  const std::vector<std::string> files =
      search_items(context, input.items, settings.skip_dirs, table, records, progress, report.files);

  fs::path result = paths.best_archive();
  if (!table.entries.empty()) {
    progress.plan_groups(group_plan(table, settings));
    progress.start_groups();
    phases.begin("groups");
    const fs::path search_result = build_groups(context, table, records, progress);
    record_groups(table, report);
    phases.begin("one_shots");
    const auto list_number = static_cast<std::uint32_t>(table.entries.size() + 1);
    // The one-shots keep their automatic filters within the reader where this 7-Zip can;
    // what they hold is read back in any case.
    const result_choice choice =
        keep_smallest_result(context, files, list_number, search_result,
                             automatic_filter_switches(archiver, settings.compat), one_shot_check(settings, run));
    result = choice.kept.archive;
    report.kept = choice.kept.label;
    if (choice.next) report.kept_margin = choice.next->size - choice.kept.size;
    for (const auto& candidate : choice.measured) report.candidates.push_back({candidate.label, candidate.size});
  }
  phases.begin("finish");
  add_folder_entries(paths, settings, result, input.skipped, run, out);
  if (source.kind == input_kind::folder) check_folder_unchanged(paths, input);

  if (exists_no_follow(result)) {
    std::vector<listing_entry> result_entries;
    try {
      result_entries = verify_result(paths, settings, run, out, input, result);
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
    if (!rename_replacing(result, paths.final_archive())) {
      throw archive_error("cannot write \"" + path_text(paths.final_archive()) + "\"");
    }
    report.has_result = true;
    report.final_size = measure_size(paths.final_archive());
    report.result_path = path_text(paths.final_archive());
  }
  report.succeeded = true;
  records.remove_after_success(settings.keep_records);
}

void write_report(const run_settings& settings, const archiver_identity& archiver, console& out,
                  archive_report& report) {
  const std::string warnings = archiver_warnings(archiver);
  report.warnings = out.take_warnings();
  // What this 7-Zip cannot keep holds for every input; it was shown once, at the start.
  if (!warnings.empty()) report.warnings.insert(report.warnings.begin(), one_line(warnings));
  if (append_report_line(settings.report_path, report_line(report, settings, archiver))) return;
  out.print_error("ERROR: " + report.input_name + ": cannot write the report file \"" + settings.report_path + "\"\n");
  report.succeeded = false;
}

}  // namespace

archive_report process_archive(const std::string& name, const run_settings& settings, const archiver_identity& archiver,
                               runner& run, console& out) {
  return process_input(input_source{input_kind::seven_zip, name}, settings, archiver, run, out);
}

archive_report process_input(const input_source& source, const run_settings& settings,
                             const archiver_identity& archiver, runner& run, console& out) {
  const auto started = std::chrono::steady_clock::now();
  out.set_mode({.quiet = settings.quiet, .force_progress = settings.force_progress});
  // Under /cluster the long runs become job steps of the allocation.
  std::optional<slurm_step_runner> steps;
  if (settings.cluster) steps.emplace(run, *settings.cluster, step_policy{.send_from_bytes = settings.cluster_send_from_bytes});
  counting_runner counter(steps ? static_cast<runner&>(*steps) : run);
  archive_report report;
  report.input_name = source.name;
  report.input_kind = kind_text(source.kind);
  const archive_paths paths = settings.shard_count > 0 && source.kind == input_kind::seven_zip
                                  ? archive_paths(source.name, shard_tag(settings), path_from_text(settings.output_folder))
                                  : input_paths(source, settings.output_folder);
  out.take_warnings();  // those of the inputs before
  // A report file that cannot be written shows before the long search rather than after it.
  if (!settings.report_path.empty() && settings.shard_count == 0 && !report_file_writable(settings.report_path)) {
    out.print_error("ERROR: " + source.name + ": cannot write the report file \"" + settings.report_path + "\"\n");
    return report;
  }
  {
    archive_progress progress([] { return std::chrono::steady_clock::now(); }, [&] { return counter.finished(); });
    const status_source_guard status(out, [&] { return progress.status_text(); });
    series_log series;
    phase_log phases(counter, series, report.phases);
    try {
      run_stages(source, paths, settings, archiver, counter, out, progress, phases, series, report);
    } catch (const archive_error& error) {
      report.error = error.what();
      out.print_error("ERROR: " + source.name + ": " + error.what() + "\n");
    }
  }
  report.archiver_runs = counter.count();
  const auto wall = std::chrono::steady_clock::now() - started;
  report.elapsed = std::chrono::duration_cast<std::chrono::seconds>(wall);
  report.wall_seconds = std::chrono::duration<double>(wall).count();
  report.busy_seconds = std::chrono::duration<double>(counter.busy()).count();
  if (report.succeeded && !report.shard) out.print_summary(summary_lines(report));
  if (settings.show_timing) {
    out.print_summary(timing_line(report));
    out.print_summary(records_timing_line(report.records_seconds, report.wall_seconds));
  }
  // A shard's outcome is its records file; the assembling run reports the archive.
  if (!settings.report_path.empty() && settings.shard_count == 0) write_report(settings, archiver, out, report);
  return report;
}

}  // namespace qm
