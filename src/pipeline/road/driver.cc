#include "pipeline/road/driver.h"

#include <chrono>
#include <optional>

#include "base/errors.h"
#include "base/text_format.h"
#include "pipeline/road/block_phase.h"
#include "pipeline/road/budget_limit.h"
#include "pipeline/keeping/earlier_result.h"
#include "pipeline/road/finish.h"
#include "pipeline/inputs/archive_input.h"
#include "pipeline/inputs/folder_input.h"
#include "pipeline/road/input_run.h"
#include "pipeline/inputs/item_checks.h"
#include "pipeline/reports/json_report.h"
#include "pipeline/keeping/run_records.h"
#include "pipeline/road/road.h"
#include "pipeline/road/shard.h"
#include "pipeline/road/shard_run.h"
#include "pipeline/reports/summary.h"
#include "platform/memory.h"
#include "platform/slurm_step_runner.h"
#include "sevenzip/archive_checks.h"
#include "sevenzip/unfinished_archive.h"
#include "trials/trial_engine.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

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

template <typename clock_reading>
void search_and_finish(input_run& input, const prepared_input& prepared,
                       std::chrono::steady_clock::time_point input_started, const clock_reading& now);

void run_stages(input_run& input) {
  const archive_paths& paths = input.paths;
  const run_settings& settings = input.settings;
  // What reading the input took sets the finish's reserve, so it is read on the budget's own
  // clock: the one its deadline is kept by.
  const auto now = [&input] { return input.budget ? input.budget->now() : std::chrono::steady_clock::now(); };
  const auto input_started = now();
  input.phases.begin("input");
  check_input_exists(paths, input.source.kind);
  check_output_folder(paths, settings);
  if (settings.shard_count > 0) {
    if (input.source.kind != input_kind::seven_zip) throw archive_error("only 7z archives can be split into shards");
    // /fast judges the files in batches: a share of them could be judged differently.
    if (settings.level.files == file_search_plan::batches)
      throw archive_error("/fast judges all files together; it cannot be split into shards");
    // A shard makes no archive: there is no result a budget could end with.
    if (settings.time_budget) throw archive_error("/time bounds a run that makes an archive; it cannot bound a shard");
    return run_shard(input);
  }
  std::optional<scratch_guard> guard;
  const prepared_input prepared =
      input.source.kind == input_kind::folder
          ? prepare_folder_input(paths, settings, input.run, input.out, guard)
          : prepare_archive_input(paths, input.source.kind, settings, input.archiver, input.run, input.out, guard);
  input.report.input_size = prepared.input_size;
  input.report.not_kept = prepared.not_kept;
  input.out.print(not_kept_lines(prepared.not_kept));
  // Every archive that may become the result stores the times the input stores.
  run_settings input_settings = settings;
  input_settings.entry_fields = prepared.rules.stored;
  input_run described{input.source, input.paths, input_settings, input.archiver, input.run, input.out,
                      input.progress,  input.phases, input.series,  input.report,   input.budget};
  search_and_finish(described, prepared, input_started, now);
}

template <typename clock_reading>
void search_and_finish(input_run& input, const prepared_input& prepared,
                       std::chrono::steady_clock::time_point input_started, const clock_reading& now) {
  const archive_paths& paths = input.paths;
  const run_settings& settings = input.settings;
  // Before any search: what bears the result's name must be an earlier result of this input.
  if (const auto earlier = judge_earlier_result(paths, settings, input.run, prepared)) {
    const std::string head = "\nAn earlier result of this input, \"" + path_text(paths.final_archive()) + "\" (" +
                             std::to_string(earlier->size) + " bytes), ";
    input.out.print(head + (earlier->gives_way.empty() ? "stays unless this run's is smaller.\n"
                                                        : "gives way to this run's: " + earlier->gives_way + ".\n"));
  }
  check_links(paths, prepared.items, input.archiver);
  check_list_file_names(prepared.items);
  noted_records records(paths, settings, archiver_key(input.archiver), input.report);

  trial_engine engine(input.run, input.out, settings.jobs, memory_budget_bytes(), &input.series);
  archive_context context{settings, paths, engine, input.out};
  // Each finished result, smallest first, is checked until one passes: a winner that fails
  // gives way to the next, and only the first to fail is kept aside for a look.
  std::optional<fs::path> checked;
  bool failed_before = false;
  bool finishing = false;
  const auto begin_finish = [&] {
    if (!finishing) input.phases.begin("finish");
    finishing = true;
  };
  const result_test test = [&](const result_candidate& candidate) {
    begin_finish();
    auto failure = check_result(input, prepared, candidate.archive, !failed_before);
    failed_before = failed_before || failure.has_value();
    if (!failure) checked = candidate.archive;
    return failure;
  };
  // A time budget limits the road; without one every stage runs to its end.
  road_limit to_the_end;
  std::optional<budget_limit> within_budget;
  if (input.budget) within_budget.emplace(input, context, now() - input_started);
  road_limit& limit = within_budget ? static_cast<road_limit&>(*within_budget) : to_the_end;
  const fs::path result = walk_road(input, context, records, prepared.items, limit, test);
  begin_finish();
  if (checked != result) {
    // No candidate to choose from (folders only): the finish makes the result.
    if (const auto failure = check_result(input, prepared, result, true)) throw archive_error(*failure);
  }
  // Only with a checked result in place may the records and checkpoints go.
  finish_result(input, prepared, result);
  input.report.succeeded = true;
  // A search or block stage the budget ended goes on from its records and checkpoint in the next run.
  if (input.report.budget && input.report.budget->ended_search) return;
  for (const auto& stage : {input.report.quick_blocks, input.report.blocks}) {
    if (stage && stage->ended_by_budget) return;
  }
  for (const auto& file : records.remove_after_success(settings.keep_records)) {
    input.report.kept_records_files.push_back(path_text(file));
  }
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

archive_report process_archive(const input_source& source, const run_settings& settings,
                               const archiver_identity& archiver, runner& run, console& out,
                               const time_budget::clock& budget_clock) {
  const auto started = std::chrono::steady_clock::now();
  out.set_mode({.quiet = settings.quiet, .force_progress = settings.force_progress});
  // Under /cluster the long runs become job steps of the allocation.
  std::optional<slurm_step_runner> steps;
  if (settings.cluster) {
    steps.emplace(run, *settings.cluster,
                  step_policy{.send_from_bytes = settings.cluster_send_from_bytes, .remove_output = remove_scratch,
                             .out_of_memory_status = seven_zip_out_of_memory_status});
  }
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
    std::optional<time_budget> budget;
    if (settings.time_budget && settings.shard_count == 0) {
      const time_budget::clock now = budget_clock ? budget_clock : [] { return std::chrono::steady_clock::now(); };
      budget = time_budget{now, now(), *settings.time_budget};
    }
    const status_source_guard status(out, [&] {
      const std::string text = progress.status_text();
      if (!budget) return text;
      return (text.empty() ? text : text + " ") + "[" + countdown_text(*budget) + "]";
    });
    series_log series;
    phase_log phases(counter, series, report.phases);
    try {
      input_run input{source, paths, settings, archiver, counter, out, progress, phases, series, report,
                      budget ? &*budget : nullptr};
      run_stages(input);
    } catch (const archive_error& error) {
      // A wait the interrupt ended (an open, a write) fails as an error would: it is the interrupt.
      if (counter.interrupt_requested()) throw interrupted_error();
      report.error = error.what();
      out.print_error("ERROR: " + source.name + ": " + error.what() + "\n");
    }
  }
  report.archiver_runs = counter.count();
  const auto wall = std::chrono::steady_clock::now() - started;
  report.elapsed = std::chrono::duration_cast<std::chrono::seconds>(wall);
  report.wall_seconds = std::chrono::duration<double>(wall).count();
  report.busy_seconds = std::chrono::duration<double>(counter.busy()).count();
  report.cpu_seconds = counter.cpu_seconds();
  report.data_bytes = counter.data_bytes();
  if (report.succeeded && !report.shard) out.print_summary(summary_lines(report));
  if (settings.show_timing) {
    out.print_summary(timing_line(report));
    out.print_summary(records_timing_line(report.records_seconds, report.wall_seconds));
    for (const std::string& line : phase_timing_lines(report)) out.print_summary(line);
  }
  // A shard's outcome is its records file; the assembling run reports the archive.
  if (!settings.report_path.empty() && settings.shard_count == 0) write_report(settings, archiver, out, report);
  return report;
}

}  // namespace qm
