// The block stage goes on from the sizes an interrupted run recorded, through the scripted
// runner: the rerun runs only the trials not yet recorded and decides as a run that was never
// interrupted; a good run removes the sizes with its other records.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <regex>
#include <algorithm>
#include <set>

#include "base/errors.h"
#include "helpers/console_capture.h"
#include "helpers/scripted_runner.h"
#include "helpers/temp_folder.h"
#include "pipeline/keeping/file_records.h"
#include "pipeline/road/block_phase.h"
#include "platform/file_utils.h"
#include "search/grouping.h"

namespace qm::testing {
namespace {

namespace fs = std::filesystem;
using sizes = std::optional<std::uint64_t>;

// What a run compresses and how: its arguments but the archive it writes, and the files its
// list names in the list's place (list numbers differ between runs that decide alike).
std::string what_it_runs(const run_request& request) {
  std::string text;
  for (std::size_t at = 0; at + 1 < request.args.size(); ++at) {
    if (request.args[at].find("(qlmk test") == std::string::npos) text += request.args[at] + " ";
  }
  std::ifstream list(request.working_dir / path_from_text(request.args.back().substr(1)), std::ios::binary);
  std::string line;
  while (std::getline(list, line)) text += "|" + line;
  return text;
}

// Notes what each run that succeeded ran, while its list file is there.
class noting_runner final : public runner {
 public:
  noting_runner(runner& inner, std::vector<std::string>& completed) : inner_(inner), completed_(completed) {}
  run_result run(const run_request& request, const output_sink& on_output) override {
    run_result result = inner_.run(request, on_output);
    if (result.succeeded()) {
      const std::string what = what_it_runs(request);
      std::lock_guard lock(mutex_);
      completed_.push_back(what);
    }
    return result;
  }
  bool interrupt_requested() const override { return inner_.interrupt_requested(); }

 private:
  runner& inner_;
  std::vector<std::string>& completed_;
  std::mutex mutex_;
};

// Run `at` (from 1) is one Slurm could not run: the stage meets an error, not a failed trial.
class launch_failing_runner final : public runner {
 public:
  launch_failing_runner(runner& inner, std::size_t at) : inner_(inner), at_(at) {}
  run_result run(const run_request& request, const output_sink& on_output) override {
    if (++started_ != at_) return inner_.run(request, on_output);
    run_result lost;
    lost.exit_status = 1;
    lost.launch_error = "Slurm could not run the job step (3 attempts): srun: error: Unable to create step";
    return lost;
  }
  bool interrupt_requested() const override { return inner_.interrupt_requested(); }

 private:
  runner& inner_;
  const std::size_t at_;
  std::atomic<std::size_t> started_{0};
};

// How the stage's attempt ends.
enum class stop { none, interrupt, budget };

struct attempt {
  std::vector<std::string> runs;       // what_it_runs of every run, in the order they started
  std::vector<std::string> completed;  // of the runs that succeeded
  std::vector<std::string> lines;  // the stage's lines, without the runs it counted
  block_stage_report note;
  std::optional<result_candidate> result;
};

class block_resume_test : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.archiver_path = "7zz";
    const std::vector<std::pair<param_record, std::vector<std::string>>> groups = {
        {{filter_arm, 0, codec_lzma2, 3, 0, 2}, {"arm/lib.so", "arm/run"}},
        {{filter_bcj, 0, codec_lzma2, 3, 0, 2}, {"x86/lib.so"}},
        {{filter_none, 0, codec_ppmd, 6, 0, 0}, {"a.txt", "b.txt"}},
        {{filter_none, 0, codec_ppmd, 8, 0, 0}, {"c.txt"}},
        {{filter_delta, 2, codec_lzma, 0, 1, 1}, {"w.wav"}},
    };
    for (const auto& [record, files] : groups) {
      const auto number = static_cast<std::uint32_t>(table.entries.size() + 1);
      for (const auto& file : files) {
        write_file(paths.item(file), "content of " + file);
        // b.txt's own method is far from its block's: a split is tried.
        const param_record own = file == "b.txt" ? param_record{filter_none, 0, codec_lzma2, 3, 0, 2} : record;
        decisions.push_back({file, 100, own, number});
      }
      table.entries.push_back(std::make_unique<group_entry>(group_entry{record, number, 100, files}));
    }
    write_file(search_result, std::string(9000, 'x'));
  }

  // A size for every run from what it runs: a thousand bytes a file, and some noise that
  // decides which merges, splits and chains are taken.
  static std::uint64_t modelled_size(const std::string& what) {
    const auto files = static_cast<std::uint64_t>(std::count(what.begin(), what.end(), '|'));
    return 1000 * files + std::hash<std::string>{}(what) % 600;
  }

  // Runs the stage with a fresh runner and records, `jobs` runs at once; it stops as `how`
  // says once `after` runs started.
  attempt run_stage(unsigned jobs, stop how = stop::none, std::size_t after = 0) {
    attempt made;
    std::mutex mutex;
    std::atomic<int> ticks{0};
    const auto start = std::chrono::steady_clock::now();
    const auto now = [&] { return start + std::chrono::seconds(ticks.load()); };
    std::function<void()> interrupt;
    scripted_runner runner([&](const run_request& request) -> sizes {
      const std::string what = what_it_runs(request);
      std::size_t started = 0;
      {
        std::lock_guard lock(mutex);
        made.runs.push_back(what);
        started = made.runs.size();
      }
      if (how == stop::budget) ++ticks;  // each run takes a second
      if (how == stop::interrupt && started == after) interrupt();
      return modelled_size(what);
    });
    interrupt = [&] { runner.request_interrupt(); };
    runner.clock = now;
    noting_runner noting(runner, made.completed);
    launch_failing_runner failing(noting, launch_error_at);
    console_capture capture;
    counting_runner counter(failing);
    series_log series;
    std::vector<phase_tally> tallies;
    phase_log phases(counter, series, tallies);
    archive_progress progress(now, [&] { return counter.finished(); });
    archive_report report;
    input_run input{source, paths, settings, archiver, counter, capture.get(), progress, phases, series, report};
    trial_engine engine(counter, capture.get(), jobs, std::numeric_limits<std::uint64_t>::max());
    // The budget ends half-way through run `after`: the runs that ended before it are done.
    if (how == stop::budget) {
      engine.set_deadline(search_deadline{now, start + std::chrono::milliseconds(500 + 1000 * (after - 1))});
    }
    archive_context context{settings, paths, engine, capture.get()};
    run_records records(paths, settings, "7-Zip 26.02");
    for (const auto& decision : decisions) records.key_of(decision.item);
    if (how == stop::interrupt) {
      EXPECT_THROW(run_block_stage(input, context, records, table, search_result, decisions), interrupted_error);
    } else {
      made.result = run_block_stage(input, context, records, table, search_result, decisions);
      made.note = *report.blocks;
    }
    if (how == stop::none) {
      EXPECT_TRUE(records.remove_after_success(false).empty());
    }
    const std::regex runs_counted(", [0-9]+ archiver runs");
    for (const auto& line : capture.visible_lines()) made.lines.push_back(std::regex_replace(line, runs_counted, ""));
    return made;
  }

  std::size_t recorded_sizes() const {
    std::size_t count = 0;
    for (const auto& line : read_records_lines(paths.records_file())) count += parse_trial_size_line(line) ? 1 : 0;
    return count;
  }

  std::size_t launch_error_at = 0;  // the run Slurm cannot run, from 1; 0: none
  temp_folder temp;
  run_settings settings;
  const archive_paths paths{path_text(temp / "pack")};
  const input_source source{input_kind::seven_zip, "pack"};
  const archiver_identity archiver{"7zz", "7zz", {}};
  group_table table;
  std::vector<file_decision> decisions;
  const fs::path search_result = temp / "search.7z";
};

// Interrupted (Ctrl-C, or the budget's end) part way through the merges, the splits or the
// finishing (the budget's end there still adds the blocks as the finishing left them), with
// one run or several at once: the same command, run again, runs exactly the
// trials whose sizes were not recorded, prints the lines and takes the blocks, chains and
// archive of a run never interrupted; then, as a good run, removes the sizes.
TEST_F(block_resume_test, ARerunRunsOnlyTheTrialsNotRecordedAndDecidesAsAnUninterruptedRun) {
  const attempt whole = run_stage(1);
  ASSERT_TRUE(whole.note.size.has_value());
  EXPECT_FALSE(fs::exists(paths.records_file())) << "a good run removes the sizes it made";
  const std::size_t assembly_runs = whole.note.blocks;
  const std::size_t trials = whole.runs.size() - assembly_runs;
  ASSERT_GT(whole.note.merges + whole.note.splits, 0u) << "the model takes a merge or a split";
  ASSERT_GT(trials, 20u);

  // One archive's fixed cost is measured by two runs, the second reading the first's archive;
  // the first is the same command as a block's measuring trial (the one command an
  // uninterrupted run makes twice). Whenever the measuring runs again, that first run does:
  // its archive is what the second reads.
  const auto twice = std::find_if(whole.runs.begin(), whole.runs.end(), [&](const std::string& command) {
    return std::count(whole.runs.begin(), whole.runs.end(), command) > 1;
  });
  ASSERT_NE(twice, whole.runs.end());
  const auto measuring_at = std::find(twice + 1, whole.runs.end(), *twice);
  ASSERT_NE(measuring_at + 1, whole.runs.end());
  const std::string measuring_first = *measuring_at;
  const std::string measuring_second = *(measuring_at + 1);

  std::size_t cut_in_finishing = 0, cut_before = 0;  // of the budget's cases
  struct stop_case {
    stop how;
    unsigned jobs;
    std::size_t after;  // runs started when it stops
  };
  for (const auto& [how, jobs, after] :
       {stop_case{stop::interrupt, 1, 3}, stop_case{stop::interrupt, 1, trials / 2}, stop_case{stop::interrupt, 2, trials - 2},
        stop_case{stop::budget, 1, 10}, stop_case{stop::budget, 1, trials / 3}, stop_case{stop::budget, 2, trials / 2}}) {
    SCOPED_TRACE(std::string(how == stop::interrupt ? "interrupted" : "budget ended") + " after " +
                 std::to_string(after) + " runs, /j" + std::to_string(jobs));
    const attempt cut = run_stage(jobs, how, after);
    std::size_t assembled = 0;
    if (how == stop::budget) {
      EXPECT_TRUE(cut.note.ended_by_budget);
      // Cut short in its finishing, the stage keeps room to add the blocks as it left them;
      // before the finishing it is given up.
      const bool in_finishing =
          std::find(cut.lines.begin(), cut.lines.end(),
                    "The time budget ended the finishing: the blocks are added as it left them") != cut.lines.end();
      EXPECT_EQ(cut.note.size.has_value(), in_finishing) << ::testing::PrintToString(cut.lines);
      EXPECT_EQ(cut.result.has_value(), in_finishing);
      if (cut.note.size) assembled = cut.note.blocks;
      ++(in_finishing ? cut_in_finishing : cut_before);
    }
    // The fixed cost's first run ended, its second not: that first run is unrecorded.
    const auto times = [&](const std::string& command) {
      return std::count(cut.completed.begin(), cut.completed.end(), command);
    };
    const bool between = times(measuring_first) > 1 && times(measuring_second) == 0;
    const std::size_t recorded = recorded_sizes();
    EXPECT_EQ(recorded + (between ? 1 : 0) + assembled, cut.completed.size())
        << "every run that ended before the assembly is recorded, judged or not";
    EXPECT_GT(recorded, 0u);
    EXPECT_LT(recorded, trials);

    const attempt again = run_stage(jobs);
    EXPECT_EQ(again.runs.size() - assembly_runs, trials - recorded);
    const std::multiset<std::string> done(cut.completed.begin(), cut.completed.end());
    for (std::size_t at = 0; at + assembly_runs < again.runs.size(); ++at) {
      if (again.runs[at] == measuring_first) continue;
      EXPECT_EQ(done.count(again.runs[at]), 0u) << "ran again: " << again.runs[at];
    }
    EXPECT_EQ(again.lines, whole.lines);
    EXPECT_EQ(again.note.size, whole.note.size);
    EXPECT_EQ(again.note.blocks, whole.note.blocks);
    EXPECT_EQ(again.note.merges, whole.note.merges);
    EXPECT_EQ(again.note.splits, whole.note.splits);
    EXPECT_EQ(again.note.chains_changed, whole.note.chains_changed);
    EXPECT_EQ(std::vector<std::string>(again.runs.end() - static_cast<std::ptrdiff_t>(assembly_runs), again.runs.end()),
              std::vector<std::string>(whole.runs.end() - static_cast<std::ptrdiff_t>(assembly_runs), whole.runs.end()))
        << "the blocks are added with the same chains";
    EXPECT_FALSE(fs::exists(paths.records_file()));
  }
  EXPECT_GT(cut_in_finishing, 0u);
  EXPECT_GT(cut_before, 0u);
}

// An error in the stage (a job step Slurm cannot run, in a trial or in the assembly) gives
// the stage up with its message: no archive, nothing of it left, and the search's result
// stands. A size that cannot be kept in the records costs only a rerun's time: the stage
// decides and builds as it would, and says that its sizes were not kept.
TEST_F(block_resume_test, AnErrorInTheStageGivesItUpAndASizeNotKeptOnlyCostsARerun) {
  const attempt whole = run_stage(1);
  ASSERT_TRUE(whole.result.has_value());
  for (const std::size_t at : {std::size_t{3}, whole.runs.size() / 2, whole.runs.size()}) {
    SCOPED_TRACE("Slurm cannot run run " + std::to_string(at) + " of " + std::to_string(whole.runs.size()));
    launch_error_at = at;
    attempt failed;
    ASSERT_NO_THROW(failed = run_stage(1));
    EXPECT_FALSE(failed.result.has_value());
    EXPECT_FALSE(failed.note.size.has_value());
    EXPECT_FALSE(failed.note.ended_by_budget);
    EXPECT_NE(failed.note.given_up.find("Slurm could not run the job step"), std::string::npos) << failed.note.given_up;
    const auto warned = std::find(failed.lines.begin(), failed.lines.end(),
                                  "Warning: the block stage was given up: Slurm could not run the job step (3 attempts): "
                                  "srun: error: Unable to create step");
    EXPECT_NE(warned, failed.lines.end()) << ::testing::PrintToString(failed.lines);
    EXPECT_FALSE(fs::exists(paths.tagged_archive("blocks")));
    for (std::uint32_t number = 1; number < 40; ++number) EXPECT_FALSE(fs::exists(paths.list_file(number))) << number;
    EXPECT_TRUE(fs::exists(search_result));
  }
  launch_error_at = 0;

  // The records file cannot be written: its name leads into a folder that is not there.
#ifdef _WIN32
  GTEST_SKIP() << "the unwritable records file is a dangling symbolic link: creating one needs a privilege on Windows";
#endif
  fs::create_symlink(temp / "no such folder" / "records.jsonl", paths.records_file());
  const attempt unrecorded = run_stage(1);
  ASSERT_TRUE(unrecorded.result.has_value());
  EXPECT_EQ(unrecorded.note.size, whole.note.size);
  EXPECT_EQ(unrecorded.note.merges, whole.note.merges);
  EXPECT_EQ(unrecorded.note.splits, whole.note.splits);
  EXPECT_EQ(unrecorded.note.chains_changed, whole.note.chains_changed);
  // The same lines but one: a trial met twice is run twice, with no size kept to answer it.
  std::vector<std::string> lines;
  std::size_t warnings = 0;
  for (const auto& line : unrecorded.lines) {
    if (line.starts_with("Warning: the block stage's trial sizes were not all kept in the records (cannot write "
                         "the records file")) {
      ++warnings;
    } else {
      lines.push_back(line);
    }
  }
  EXPECT_EQ(warnings, 1u) << ::testing::PrintToString(unrecorded.lines);
  EXPECT_EQ(lines, whole.lines);
}

}  // namespace
}  // namespace qm::testing
