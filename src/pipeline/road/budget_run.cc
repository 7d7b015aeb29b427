#include "pipeline/road/budget_run.h"

#include <algorithm>
#include <cinttypes>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assembly/rivals/one_shot.h"
#include "base/errors.h"
#include "base/text_format.h"
#include "pipeline/road/block_phase.h"
#include "pipeline/road/rivals.h"
#include "pipeline/keeping/scratch_guard.h"
#include "pipeline/road/search_stages.h"
#include "pipeline/road/time_budget.h"
#include "platform/file_utils.h"
#include "sevenzip/codecs.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

std::vector<std::string> file_items(const archive_paths& paths, const std::vector<std::string>& items,
                                    std::uint64_t& data_bytes) {
  std::vector<std::string> files;
  for (const auto& item : items) {
    if (is_folder(paths.item(item))) continue;
    files.push_back(item);
    data_bytes += try_measure_size(paths.item(item)).value_or(0);
  }
  return files;
}

// What a search given up may leave of its archives.
void remove_search_archives(const archive_paths& paths, unsigned jobs) {
  for (const std::string& tag : search_scratch_tags()) {
    for (unsigned number = 0; number < scratch_name_count(jobs); ++number) {
      remove_scratch(scratch_path(paths.tagged_archive(tag), number));
    }
  }
}

// How long 7-Zip's PPMd archive of the files took to make (the last series made the
// one-shots); nothing when it was not made.
std::chrono::steady_clock::duration ppmd_making_time(const series_log& series) {
  if (series.records().empty()) return {};
  const series_record& one_shots = series.records().back();
  for (std::size_t i = 0; i < one_shot_kinds().size() && i < one_shots.run_seconds.size(); ++i) {
    const auto& switches = one_shot_kinds()[i].switches;
    if (std::find(switches.begin(), switches.end(), "-m0=PPMd") == switches.end()) continue;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(one_shots.run_seconds[i]));
  }
  return {};
}

// Whether testing the one-shot is slow: 7-Zip's PPMd archive.
bool slow_to_test(const result_candidate& one_shot) {
  if (one_shot.id.source != result_source::one_shot || one_shot.id.one_shot >= one_shot_kinds().size()) {
    return true;  // not a one-shot: be safe
  }
  const auto& switches = one_shot_kinds()[one_shot.id.one_shot].switches;
  return std::find(switches.begin(), switches.end(), "-m0=PPMd") != switches.end();
}

// Whether the archive of these groups may be slow to test: a group in PPMd or BZip2, or a
// level whose group phase tries every codec.
bool slow_to_test(const group_table& table, const search_settings& settings) {
  if (settings.groups_ignore_codec()) return true;
  for (const auto& entry : table.entries) {
    if (entry->record.codec_id == codec_ppmd || entry->record.codec_id == codec_bzip2) return true;
  }
  return false;
}

}  // namespace

bool finish_may_be_slow(const std::vector<result_candidate>& one_shots, const std::vector<reserve_search>& finished,
                        const reserve_search* under_way) {
  if (under_way && slow_to_test(under_way->search.table, under_way->settings)) return true;
  // The smallest finished result, as the competition keeps it: of equal sizes the earlier.
  std::optional<std::uint64_t> smallest;
  bool slow = false;
  for (const reserve_search& done : finished) {
    if (!done.search.result || (smallest && *smallest <= done.search.result->size)) continue;
    smallest = done.search.result->size;
    // What a search leaves may be its block stage's archive: that starts from its groups.
    slow = slow_to_test(done.search.table, done.settings);
  }
  for (const result_candidate& one_shot : one_shots) {
    if (smallest && *smallest <= one_shot.size) continue;
    smallest = one_shot.size;
    slow = slow_to_test(one_shot);
  }
  return slow;
}

namespace {

constexpr const char* early_stage_name = "the block stage on the quick search's groups";

std::string done_list(const std::vector<std::string>& steps) {
  std::string text;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == steps.size() ? " and " : ", ") + steps[i];
  }
  return text;
}

}  // namespace

fs::path search_within_budget(input_run& input, archive_context& context, run_records& records,
                              const prepared_input& prepared, std::chrono::steady_clock::duration input_time,
                              const result_test& test) {
  const time_budget& budget = *input.budget;
  const run_settings& settings = input.settings;
  const archive_paths& paths = input.paths;
  console& out = input.out;
  std::uint64_t data_bytes = 0;
  const std::vector<std::string> files = file_items(paths, prepared.items, data_bytes);
  if (files.empty()) return paths.best_archive();  // folders only: nothing to search

  budget_report& note = input.report.budget.emplace();
  note.seconds = static_cast<double>(budget.length.count());
  const bool extracted = input.source.kind != input_kind::folder;
  auto reserve = finish_reserve(input_time, extracted, data_bytes);
  note.reserve_seconds = std::chrono::duration<double>(reserve).count();
  context.engine.set_deadline(search_deadline{budget.now, budget.end() - reserve});
  const std::string search_name = settings.fast ? "the /fast search" : "the full search";
  out.print(format_text("\nTime budget %s, %.1f s of it kept for the finish: 7-Zip's own archives first, then %s%s, "
                        "as far as the time lasts.\n",
                        budget_text(budget.length).c_str(), note.reserve_seconds,
                        settings.fast ? "" : "the quick search (/fast), then ", search_name.c_str()));

  input.phases.begin("one_shots");
  std::vector<result_candidate> rivals;
  try {
    // List number 1 is free until the first search's groups.
    rivals = make_rivals(input, context, files, 1);
  } catch (const budget_ended_error&) {
    context.engine.set_deadline(std::nullopt);
    throw archive_error("the time budget of " + budget_text(budget.length) +
                        " ended before 7-Zip's own archives of the files were made; give it more time");
  }
  note.steps_done.push_back("7-Zip's own archives");
  // Testing a result in PPMd or BZip2 takes about as long as making 7-Zip's own PPMd archive
  // took (PPMd decodes as slowly as it encodes), LZMA a fraction of reading it. The deadline
  // keeps that time while the result the finish may get holds one: the smallest finished so
  // far, or the search under way once its groups show their codecs.
  const auto quick_reserve = reserve;
  const auto slow_reserve = finish_reserve(input_time, extracted, data_bytes, ppmd_making_time(input.series));
  const auto keep_reserve = [&](bool slow) {
    reserve = slow ? slow_reserve : quick_reserve;
    note.reserve_seconds = std::max(note.reserve_seconds, std::chrono::duration<double>(reserve).count());
    context.engine.set_deadline(search_deadline{budget.now, budget.end() - reserve});
  };
  bool best_slow = finish_may_be_slow(rivals, {});
  keep_reserve(best_slow);
  out.print(format_text("Kept for the finish: %.1f s, %.1f s while the result may be in PPMd or BZip2 (testing it "
                        "takes about as long as making 7-Zip's own PPMd archive took).\n",
                        std::chrono::duration<double>(quick_reserve).count(),
                        std::chrono::duration<double>(slow_reserve).count()));
  const auto groups_formed = [&](const search_settings& search) {
    return [&, search_ref = &search](const group_table& table) {
      keep_reserve(best_slow || slow_to_test(table, *search_ref));
    };
  };

  // Runs one search; false when the budget ended it (then it is given up whole).
  const auto attempt = [&](finished_search& search, const std::function<void()>& run) {
    try {
      run();
      note.steps_done.push_back(search.name);
      return true;
    } catch (const budget_ended_error&) {
      note.ended_search = true;
      note.ended_in = search.name;
      note.position = input.progress.position_text();
      remove_search_archives(paths, settings.jobs);
      out.clear_status_line();
      out.print("\nThe time budget ended " + search.name + (note.position.empty() ? "" : " in " + note.position) +
                ": the trials still running were ended, and the best result finished before is kept.\n");
      return false;
    }
  };

  std::optional<quick_search> quick;
  finished_search full{search_name, search_result_label, {}, {}, {}};
  bool go_on = true;
  if (!settings.fast) {
    quick.emplace(input, context.engine);
    go_on = attempt(quick->outcome, [&] { quick->run(prepared.items, groups_formed(quick->settings())); });
    // Its records and checkpoint are this run's too: a good run removes them with its own.
    records.adopt(quick->records());
    if (go_on) best_slow = finish_may_be_slow(rivals, {{quick->outcome, quick->settings()}});
  }
  // What saves the most for its time comes before the full search's sweeps, which cost many
  // times more for what they add: the quick search's groups finished as the default finishes
  // blocks, its largest blocks whole. Its archive is kept aside for the competition.
  std::optional<result_candidate> early_blocks;
  bool early_ended = false;
  bool early_slow = false;
  if (go_on && quick && quick->outcome.result && !settings.no_blocks) {
    const reserve_search stage{quick->outcome, quick->settings()};
    keep_reserve(finish_may_be_slow(rivals, {stage}, &stage));
    early_blocks = run_block_stage(input, context, records, quick->outcome.table, quick->outcome.result->archive,
                                   quick->outcome.decisions, quick_groups_block_stage);
    if (input.report.blocks && input.report.blocks->ended_by_budget) {
      go_on = false;
      note.ended_search = true;
      note.ended_in = early_stage_name;
      early_ended = true;
      out.print(std::string("\nThe time budget ended ") + early_stage_name + ": the best result finished before is kept.\n");
    } else {
      note.steps_done.push_back(early_stage_name);
    }
    if (early_blocks) {
      const fs::path aside = paths.tagged_archive("quick blocks");
      if (rename_replacing(early_blocks->archive, aside)) {
        early_blocks->archive = aside;
        // Its blocks keep the codecs of the quick search's groups.
        early_slow = slow_to_test(quick->outcome.table, quick->settings());
        best_slow = best_slow || early_slow;
      } else {
        out.print_warning("Warning: the block stage's result on the quick search's groups is given up: cannot write \"" +
                          path_text(aside) + "\"\n");
        remove_file(early_blocks->archive);
        early_blocks.reset();
      }
    }
  }
  if (go_on && quick) {
    keep_reserve(best_slow);
    out.print("\n============================\nThe full search:\n");
  }
  const bool full_done =
      go_on && attempt(full, [&] {
        complete_search(input, context, records, prepared.items, search_role{"", groups_formed(settings)}, full);
      });
  finished_search* quick_outcome = quick ? &quick->outcome : nullptr;
  // The block stage goes as far as the budget lasts; cut short, it is given up.
  std::optional<result_candidate> blocks;
  if (full_done) {
    std::vector<reserve_search> finished{{full, settings}};
    if (quick) finished.push_back({quick->outcome, quick->settings()});
    // The stage may keep the codecs of the groups it starts from, whichever search's they are.
    const finished_search* base = smaller_search(full, quick_outcome);
    const reserve_search stage{base ? *base : full, base == quick_outcome && quick ? quick->settings() : settings};
    if (early_blocks && base == quick_outcome) {
      // The stage on these groups ran before the full search: it would decide the same again.
      blocks = std::move(early_blocks);
      early_blocks.reset();
    } else {
      keep_reserve(early_slow || finish_may_be_slow(rivals, finished, base ? &stage : nullptr));
      blocks = run_blocks_of_smaller(input, context, records, full, quick_outcome);
    }
  }
  context.engine.set_deadline(std::nullopt);
  // What this run recorded is what the same command, run again, goes on from.
  note.recorded_progress = records.lines_written() > 0 || (quick && quick->lines_written() > 0);

  out.print("\n============================\nThe result:\n");
  write_folder_list(paths, prepared.items, settings.skip_dirs);
  if (!full_done) {
    note.left_undone = go_on         ? "the rest of " + full.name
                       : early_ended ? std::string("the rest of ") + early_stage_name + ", and the full search"
                                     : "the rest of the quick search, and the full search";
    out.print("Done within the budget: " + done_list(note.steps_done) + "; left undone: " + note.left_undone + ".\n");
  }
  // Every finished result competes, the full search's first: a budget the full search fits in
  // gives the default's archive, and a longer budget never a larger one than a shorter gave.
  std::vector<result_candidate> results = finished_results(full, quick_outcome, blocks);
  if (early_blocks) results.push_back(*early_blocks);
  const fs::path kept = keep_smallest_of(input, results, rivals, test);
  note.result_from = report_kept_search(input, full, quick_outcome);
  return kept;
}

}  // namespace qm
