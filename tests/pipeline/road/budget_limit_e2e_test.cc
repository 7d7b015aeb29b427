// Runs under a time budget ("/time#") with the real archiver. A budget that ends the search is
// kept on a clock the test drives, so that no verdict depends on how fast the machine is: a
// budget far too short still ends with a verified result no larger than 7-Zip's own, in every
// way to run, and no trial starts past the search's deadline, which keeps the finish's reserve.
// A budget the full search fits in with hours to spare gives the default's archive, though it
// finishes the quick search's groups as blocks before the full search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <mutex>
#include <optional>

#include "base/archive_paths.h"
#include "cli/settings.h"
#include "cli/switches.h"
#include "helpers/console_capture.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"
#include "pipeline/road/driver.h"
#include "pipeline/inputs/input.h"
#include "platform/file_utils.h"
#include "sevenzip/archiver_identity.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;
using namespace std::chrono_literals;

// <temp>/run/in.7z of a text, a program, a 16-bit wave and folders: its default search takes
// about half a minute at /j2 on a small machine.
fs::path make_input(const temp_folder& temp) {
  const fs::path source = temp / "src";
  fs::create_directories(source / "d" / "e");
  fs::create_directories(source / "empty");
  fs::copy_file(SAMPLES_DIR "/notes.txt", source / "notes.txt");
  fs::copy_file(SAMPLE_HELLO_BINARY, source / "d" / "hello");
  if (run_binary(MAKE_WAVE_BINARY, {path_text(source / "d" / "e" / "wave.wav")}).status != 0) {
    throw std::runtime_error("make_wave failed");
  }
  const fs::path folder = temp / "run";
  fs::create_directories(folder);
  make_archive(folder / "in.7z", source, {"notes.txt", "d", "empty"});
  return folder;
}

// The real archiver on a clock the test drives: every run the budget bounds takes a second
// of it, and one still running when that clock passes its stop time was ended there.
class clocked_runner : public runner {
 public:
  run_result run(const run_request& request, const output_sink& on_output) override {
    if (!request.stop_at) return real_.run(request, on_output);
    std::chrono::steady_clock::time_point start;
    {
      std::lock_guard lock(mutex_);
      start = now_;
      now_ += 1s;
      starts_.push_back({start, *request.stop_at});
    }
    // The stop time is on the test's clock, not the one the real runner reads.
    run_request unbounded = request;
    unbounded.stop_at.reset();
    run_result result = real_.run(unbounded, on_output);
    if (start + 1s >= *request.stop_at) {
      remove_file(request.output);
      result.out_of_time = true;
    }
    return result;
  }
  std::chrono::steady_clock::time_point now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // When each bounded run started, and its stop time.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>> starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }

 private:
  process_runner real_;
  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point now_{};
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>> starts_;
};

// A budget on that clock: the runs the budget bounds fill it, however fast the machine is. The
// searches of make_input's archive take hundreds of runs, 7-Zip's own archives a few.
constexpr std::chrono::seconds driven_budget = 40s;

struct budgeted_run {
  archive_report report;
  std::string out;
};

// Rebuilds one input in this process under `switches` and a budget of driven_budget on the
// clock `runner` drives. One run at a time: then the same runs start before the deadline
// wherever the test runs.
budgeted_run run_budgeted(const input_source& source, const std::vector<std::string>& switches,
                          clocked_runner& runner) {
  run_settings settings = default_settings();
  for (const std::string& argument : switches) {
    if (apply_switch(argument, settings) != switch_effect::applied) throw std::runtime_error("bad switch " + argument);
  }
  settings.archiver_path = test_archiver();
  settings.jobs = 1;
  settings.time_budget = driven_budget;
  console_capture capture(capture_target::log_file);
  archive_report report = process_archive(source, settings, identify_archiver(runner, settings.archiver_path), runner,
                                          capture.get(), [&] { return runner.now(); });
  return {std::move(report), capture.out() + capture.err()};
}

TEST(BudgetEndToEnd, ABudgetFarTooShortEndsWithAVerifiedResultNoLargerThan7ZipsOwn) {
  REQUIRE_ARCHIVER();
  temp_folder temp;
  const fs::path folder = make_input(temp);
  const std::string input_checksum = file_checksum(folder / "in.7z");
  ASSERT_EQ(run_7zz({"x", "-o" + path_text(temp / "files"), path_text(folder / "in.7z")}).status, 0);
  make_archive(temp / "mx9.7z", temp / "files", {"notes.txt", "d", "empty"}, {"-mx=9"});

  for (const bool again : {false, true}) {
    SCOPED_TRACE(again ? "the same command again" : "the first run");
    clocked_runner runner;
    const budgeted_run result = run_budgeted({input_kind::seven_zip, path_text(folder / "in")}, {}, runner);
    ASSERT_TRUE(result.report.succeeded) << result.out;
    EXPECT_NE(result.out.find("Time budget 40s: it ended "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("left undone: "), std::string::npos) << result.out;
    const fs::path final_archive = folder / "in (qlmk final best).7z";
    EXPECT_EQ(content_summary(final_archive), content_summary(folder / "in.7z"));
    EXPECT_EQ(run_7zz({"t", path_text(final_archive)}).status, 0);
    EXPECT_LE(measure_size(final_archive), measure_size(temp / "mx9.7z"));
    EXPECT_EQ(file_checksum(folder / "in.7z"), input_checksum);
    // The records stay, and the same command goes on from them: what was searched is recalled.
    EXPECT_TRUE(fs::exists(folder / "in (qlmk records).jsonl"));
    if (again) {
      EXPECT_NE(result.out.find("[recorded]"), std::string::npos) << result.out;
    }
  }
}

// The budget with the other ways to run: under /fast it bounds /fast, under /compat# the
// one-shots and the searches keep to the reader, and a zip or a folder is an input like any.
struct budget_mode {
  const char* name;
  std::vector<std::string> switches;
  input_kind kind;
  const char* input;  // "in" (in.7z), "in.zip" or "src" (the folder itself)
};

class budget_modes : public ::testing::TestWithParam<budget_mode> {};

TEST_P(budget_modes, EndsWithAVerifiedResultThatSaysWhatTheBudgetDid) {
  REQUIRE_ARCHIVER();
  const budget_mode& mode = GetParam();
  temp_folder temp;
  const fs::path folder = make_input(temp);
  ASSERT_EQ(run_7zz({"x", "-o" + path_text(temp / "src"), "-y", path_text(folder / "in.7z")}).status, 0);
  make_archive(folder / "in.zip", temp / "src", {"notes.txt", "d", "empty"}, {"-tzip"});
  const fs::path run_folder = std::string(mode.input) == "src" ? temp.path() : folder;
  clocked_runner runner;
  const budgeted_run result = run_budgeted({mode.kind, path_text(run_folder / mode.input)}, mode.switches, runner);
  ASSERT_TRUE(result.report.succeeded) << result.out;
  EXPECT_NE(result.out.find("Time budget 40s: "), std::string::npos) << result.out;
  const std::string final_name = std::string(mode.input) == "src" ? "src (folder) (qlmk final best).7z"
                                                                    : std::string(mode.input) + " (qlmk final best).7z";
  const fs::path final_archive = run_folder / path_from_text(final_name);
  EXPECT_EQ(content_summary(final_archive), content_summary(folder / "in.7z"));
  EXPECT_EQ(run_7zz({"t", path_text(final_archive)}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    BudgetEndToEnd, budget_modes,
    ::testing::Values(budget_mode{"fast", {"/fast"}, input_kind::seven_zip, "in"},
                      budget_mode{"compat", {"/compat1602"}, input_kind::seven_zip, "in"},
                      budget_mode{"zip", {}, input_kind::other_archive, "in.zip"},
                      budget_mode{"folder", {}, input_kind::folder, "src"}),
    [](const ::testing::TestParamInfo<budget_mode>& param_info) { return std::string(param_info.param.name); });

TEST(BudgetEndToEnd, ABudgetTheFullSearchFitsInGivesTheDefaultsArchive) {
  REQUIRE_ARCHIVER();
  temp_folder temp;
  const fs::path source = temp / "src";
  fs::create_directories(source);
  std::string table;
  for (int row = 0; row < 400; ++row) table += std::to_string(row * 7) + "," + std::to_string(row % 13) + "\n";
  write_file(source / "table.csv", table);
  // Few trials: one file, no executable filter, Delta only, no Deflate, and at /z2 no
  // re-evaluation of the group (its 300 runs cost minutes where programs start slowly).
  const std::vector<std::string> switches = {"/j2",     "/z2",    "/nobcj2", "/nobcj1",  "/noarm64",
                                             "/noarm",  "/noarmt", "/noriscv", "/noia64", "/noppc",
                                             "/nosparc", "/noexeppm", "/nodeflate"};
  std::vector<std::string> finals;
  for (const bool budgeted : {false, true}) {
    const fs::path folder = temp / (budgeted ? "budgeted" : "default");
    fs::create_directories(folder);
    make_archive(folder / "in.7z", source, {"table.csv"});
    std::vector<std::string> args = switches;
    if (budgeted) args.push_back("/time:1h");
    args.push_back("in");
    const program_output result = run_quillmark(args, folder);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    if (budgeted) {
      EXPECT_NE(result.out.find("Time budget 1h: the whole search fit in it."), std::string::npos) << result.out;
      // What pays first: the quick search's groups finished as blocks, before the full search.
      const auto early_stage = result.out.find("The block stage on the quick search's groups: ");
      ASSERT_NE(early_stage, std::string::npos) << result.out;
      EXPECT_LT(result.out.find("The quick search (/fast):"), early_stage) << result.out;
      EXPECT_LT(early_stage, result.out.find("The full search:")) << result.out;
    }
    finals.push_back(file_checksum(folder / "in (qlmk final best).7z"));
  }
  EXPECT_EQ(finals[0], finals[1]);
}

// Folders alone leave the budget nothing to search: their archive is the one made without it.
TEST(BudgetEndToEnd, FoldersAloneGiveTheArchiveTheyGiveWithoutABudget) {
  REQUIRE_ARCHIVER();
  temp_folder temp;
  const fs::path source = temp / "src";
  fs::create_directories(source / "a" / "b");
  fs::create_directories(source / "c");
  std::vector<std::string> finals;
  for (const bool budgeted : {false, true}) {
    const fs::path folder = temp / (budgeted ? "budgeted" : "default");
    fs::create_directories(folder);
    make_archive(folder / "in.7z", source, {"a", "c"});
    std::vector<std::string> args = {"/j2"};
    if (budgeted) args.push_back("/time:1h");
    args.push_back("in");
    const program_output result = run_quillmark(args, folder);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Directory: a/b"), std::string::npos) << result.out;
    const fs::path final_archive = folder / "in (qlmk final best).7z";
    ASSERT_TRUE(fs::exists(final_archive)) << result.out;
    EXPECT_EQ(content_summary(final_archive), content_summary(folder / "in.7z"));
    finals.push_back(file_checksum(final_archive));
  }
  EXPECT_EQ(finals[0], finals[1]);
}

TEST(BudgetEndToEnd, UnderADrivenClockNoTrialStartsPastTheDeadlineAndTheFinishKeepsItsReserve) {
  REQUIRE_ARCHIVER();
  temp_folder temp;
  const fs::path folder = make_input(temp);
  clocked_runner runner;
  const budgeted_run result = run_budgeted({input_kind::seven_zip, path_text(folder / "in")}, {}, runner);
  const archive_report& report = result.report;
  ASSERT_TRUE(report.succeeded) << result.out;
  ASSERT_TRUE(report.budget);
  EXPECT_TRUE(report.budget->ended_search);
  EXPECT_GE(report.budget->reserve_seconds, 1.0);
  // The deadline is the budget's end less the reserve: the largest reserve the run kept (while
  // the result might be in PPMd), or at least a second.
  const auto budget_end = std::chrono::steady_clock::time_point{} + driven_budget;
  const auto earliest = budget_end - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(report.budget->reserve_seconds));
  const auto starts = runner.starts();
  ASSERT_GT(starts.size(), 2u);
  for (const auto& [start, stop_at] : starts) {
    EXPECT_GE(stop_at, earliest);
    EXPECT_LE(stop_at, budget_end - 1s);
    EXPECT_LT(start, stop_at);  // no trial started past its deadline
  }
  // The run in flight at the deadline was ended there; what the finish ran is not bounded.
  const auto deadline = starts.back().second;
  EXPECT_GE(runner.now(), deadline);
  EXPECT_LE(runner.now(), deadline + 1s);
  // The best result finished before: the quick search's, or 7-Zip's own, whichever is smaller.
  ASSERT_FALSE(report.candidates.empty());
  for (const auto& candidate : report.candidates) EXPECT_LE(report.candidates.front().size, candidate.size);
  EXPECT_NE(report.budget->result_from, "the full search");
  EXPECT_TRUE(fs::exists(folder / "in (qlmk final best).7z"));
  // Nothing of the searches is left but their records (and a checkpoint of the groups).
  for (const std::string& name : folder_names(folder)) {
    EXPECT_TRUE(name == "in.7z" || name == "in (qlmk final best).7z" || name == "in (qlmk records).jsonl" ||
                name == "in (qlmk checkpoint).7z" || name == "in (qlmk quick checkpoint).7z")
        << name;
  }
}

// Two texts and switches that leave few trials (as in the test above where the search fits).
fs::path make_small_input(const temp_folder& temp) {
  const fs::path source = temp / "src";
  fs::create_directories(source);
  std::string table, words;
  for (int row = 0; row < 400; ++row) table += std::to_string(row * 7) + "," + std::to_string(row % 13) + "\n";
  for (int row = 0; row < 300; ++row) words += "line " + std::to_string(row * row % 97) + " of the notes\n";
  write_file(source / "table.csv", table);
  write_file(source / "notes.txt", words);
  const fs::path folder = temp / "run";
  fs::create_directories(folder);
  make_archive(folder / "in.7z", source, {"table.csv", "notes.txt"});
  return folder;
}

run_settings few_trials_settings() {
  run_settings settings = default_settings();
  for (const char* name : {"/z2", "/nobcj2", "/nobcj1", "/noarm64", "/noarm", "/noarmt", "/noriscv", "/noia64",
                           "/noppc", "/nosparc", "/noexeppm", "/nodeflate"}) {
    EXPECT_EQ(apply_switch(name, settings), switch_effect::applied) << name;
  }
  settings.archiver_path = test_archiver();
  settings.jobs = 1;
  return settings;
}

std::size_t line_count(const fs::path& file) {
  const std::string text = read_file(file);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The same command, run again, goes on from what the runs before recorded (the quick search's
// checkpoints as the full search's) until the whole search fits; and more work never ends
// with a larger archive.
TEST(BudgetEndToEnd, UnderADrivenClockEachRunGoesFurtherUntilTheWholeSearchFits) {
  REQUIRE_ARCHIVER();
  temp_folder temp;
  const fs::path folder = make_small_input(temp);
  run_settings settings = few_trials_settings();
  // Each run takes a second of the driven clock. The whole search is about 640 runs: 2
  // one-shots, 30 of the quick search, 64 per-file and two groups of about 270; the first run
  // ends in the second group, the second goes on after the first.
  settings.time_budget = 450s;
  const fs::path records = folder / "in (qlmk records).jsonl";
  std::size_t lines_before = 0;
  std::optional<std::uint64_t> size_before;
  bool fit = false;
  for (int attempt = 1; attempt <= 6 && !fit; ++attempt) {
    SCOPED_TRACE("run " + std::to_string(attempt));
    fs::remove(folder / "in (qlmk final best).7z");
    clocked_runner runner;
    console_capture capture;
    const archive_report report = process_archive(input_source{input_kind::seven_zip, path_text(folder / "in")},
                                                  settings, identify_archiver(runner, settings.archiver_path), runner,
                                                  capture.get(), [&] { return runner.now(); });
    ASSERT_TRUE(report.succeeded) << capture.err();
    ASSERT_TRUE(report.budget);
    const std::uint64_t size = measure_size(folder / "in (qlmk final best).7z");
    if (size_before) {
      EXPECT_LE(size, *size_before) << "more work never ends larger";
    }
    size_before = size;
    fit = !report.budget->ended_search;
    if (attempt > 1) {
      // Both searches go on from their records and checkpoints.
      EXPECT_NE(capture.out().find("[recorded]"), std::string::npos) << capture.out();
      std::size_t restored = 0;
      for (std::size_t at = 0; (at = capture.out().find("taken from the checkpoint of an earlier run", at)) !=
                               std::string::npos;
           ++at) {
        ++restored;
      }
      EXPECT_GE(restored, 2u) << capture.out();
    }
    if (fit) {
      EXPECT_NE(capture.out().find("Time budget 7m30s: the whole search fit in it."), std::string::npos);
      EXPECT_FALSE(fs::exists(records)) << "a run that fit removes its records";
      EXPECT_FALSE(fs::exists(folder / "in (qlmk quick checkpoint).7z"));
      EXPECT_GT(attempt, 1) << "the budget is too long to show a rerun";
      break;
    }
    // Ended: this run recorded more than the runs before, and says the same command goes on.
    EXPECT_TRUE(report.budget->recorded_progress);
    EXPECT_NE(capture.out().find("The records stay: the same command goes on from them."), std::string::npos)
        << capture.out();
    ASSERT_TRUE(fs::exists(records));
    EXPECT_GT(line_count(records), lines_before);
    lines_before = line_count(records);
  }
  EXPECT_TRUE(fit) << "six runs never fit the whole search";
}

// A budget that ends the block stage keeps the records, and the same command goes on from the
// block trials they hold: it finishes the stage in fewer runs and makes the archive of a budget
// everything fits in; that good run removes the records.
TEST(BudgetEndToEnd, ABudgetThatEndsTheBlockStageKeepsItsTrialsForTheSameCommand) {
  REQUIRE_ARCHIVER();
  temp_folder temp;
  const fs::path folder = make_small_input(temp);
  run_settings settings = few_trials_settings();
  ASSERT_EQ(apply_switch("/fast", settings), switch_effect::applied);
  const fs::path records = folder / "in (qlmk records).jsonl";
  const fs::path result = folder / "in (qlmk final best).7z";
  const auto run = [&](std::chrono::seconds budget, clocked_runner& runner) {
    settings.time_budget = budget;
    console_capture capture;
    archive_report report = process_archive(input_source{input_kind::seven_zip, path_text(folder / "in")}, settings,
                                            identify_archiver(runner, settings.archiver_path), runner, capture.get(),
                                            [&] { return runner.now(); });
    EXPECT_TRUE(report.succeeded) << capture.err();
    return report;
  };

  clocked_runner whole_runner;
  const archive_report whole = run(3600s, whole_runner);
  ASSERT_TRUE(whole.blocks && whole.blocks->size) << "the block stage fits in an hour";
  const std::string whole_archive = file_checksum(result);
  EXPECT_FALSE(fs::exists(records));
  // Each bounded run takes a second: the budget ends half-way through the block stage.
  const std::uint64_t stage_runs = whole.blocks->runs;
  ASSERT_GT(stage_runs, 6u);  // enough that half of them end it before its assembly
  const auto before_stage = static_cast<std::int64_t>(whole_runner.starts().size() - stage_runs);
  const auto cut = std::chrono::seconds(before_stage + static_cast<std::int64_t>(stage_runs / 2) +
                                        static_cast<std::int64_t>(std::ceil(whole.budget->reserve_seconds)));
  fs::remove(result);
  clocked_runner cut_runner;
  const archive_report ended = run(cut, cut_runner);
  ASSERT_TRUE(ended.blocks);
  EXPECT_TRUE(ended.blocks->ended_by_budget) << ended.blocks->given_up;
  EXPECT_TRUE(fs::exists(records)) << "the records stay";

  fs::remove(result);
  clocked_runner again_runner;
  const archive_report again = run(cut, again_runner);
  ASSERT_TRUE(again.blocks && again.blocks->size) << again.blocks->given_up;
  EXPECT_LT(again.blocks->runs, stage_runs);
  EXPECT_EQ(again.blocks->size, whole.blocks->size);
  EXPECT_EQ(file_checksum(result), whole_archive);
  EXPECT_FALSE(fs::exists(records));
}

}  // namespace
}  // namespace qm
