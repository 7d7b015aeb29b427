#include "trials/trial_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "base/archive_paths.h"
#include "base/errors.h"
#include "platform/file_utils.h"
#include "helpers/console_capture.h"
#include "helpers/meeting_point.h"
#include "helpers/scripted_runner.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::console_capture;
using testing::scripted_runner;
using testing::temp_folder;

// Trial i writes `target` and is named "t<i>" in its first argument.
std::vector<trial> make_trials(const fs::path& target, int count) {
  std::vector<trial> trials;
  for (int i = 0; i < count; ++i) {
    trial t;
    t.request = run_request{"archiver", {"t" + std::to_string(i), "--", path_text(target)}, {}, target};
    t.target.index = 2;
    t.label = "Trial " + std::to_string(i);
    trials.push_back(t);
  }
  return trials;
}

int trial_number(const run_request& request) { return std::stoi(request.args[0].substr(1)); }

// What a series' judge saw.
struct judged_log {
  std::vector<std::string> judged;  // "index:size" or "index:failed"
};

// Runs a series whose sizes come from `sizes` (a missing entry fails), with the runs of the
// early trials slowest, so that later trials finish first.
judged_log run_scripted(unsigned jobs, const std::map<int, std::uint64_t>& sizes, int count, int stop_at,
                        const fs::path& folder, std::vector<std::string>* left_files = nullptr) {
  scripted_runner runner([&](const run_request& request) -> std::optional<std::uint64_t> {
    const auto found = sizes.find(trial_number(request));
    if (found == sizes.end()) return std::nullopt;
    return found->second;
  });
  runner.delay = [&](const run_request& request) {
    return std::chrono::milliseconds(5 * (count - trial_number(request)));
  };
  console_capture capture;
  trial_engine engine(runner, capture.get(), jobs, UINT64_MAX);
  judged_log log;
  engine.run_series(make_trials(folder / "test.7z", count), [&](std::size_t index, const trial&,
                                                                const trial_outcome& outcome) {
    // Each judged archive is there, with its size, until the judge returns.
    if (outcome.succeeded) {
      EXPECT_EQ(try_measure_size(outcome.archive), outcome.size);
    }
    log.judged.push_back(std::to_string(index) + ":" + (outcome.succeeded ? std::to_string(outcome.size) : "failed"));
    return static_cast<int>(index) == stop_at ? verdict::stop : verdict::go_on;
  });
  if (left_files) {
    for (const auto& entry : fs::directory_iterator(folder)) left_files->push_back(path_text(entry.path().filename()));
  }
  return log;
}

TEST(TrialEngine, JudgesInTrialOrderWhateverOrderRunsFinishIn) {
  const std::map<int, std::uint64_t> sizes = {{0, 500}, {1, 400}, {3, 400}, {4, 300}, {5, 100}};
  temp_folder one, four;
  std::vector<std::string> left_one, left_four;
  const judged_log serial = run_scripted(1, sizes, 6, -1, one.path(), &left_one);
  const judged_log parallel = run_scripted(4, sizes, 6, -1, four.path(), &left_four);
  const std::vector<std::string> expected = {"0:500", "1:400", "2:failed", "3:400", "4:300", "5:100"};
  EXPECT_EQ(serial.judged, expected);
  EXPECT_EQ(parallel.judged, expected);
  EXPECT_TRUE(left_one.empty());
  EXPECT_TRUE(left_four.empty());  // every scratch archive removed
}

TEST(TrialEngine, StopDiscardsTrialsAlreadyRunningPastIt) {
  const std::map<int, std::uint64_t> sizes = {{0, 900}, {1, 800}, {2, 700}, {3, 600}, {4, 500}, {5, 400}, {6, 300}, {7, 200}};
  temp_folder folder;
  std::vector<std::string> left;
  const judged_log log = run_scripted(4, sizes, 8, 1, folder.path(), &left);
  EXPECT_EQ(log.judged, (std::vector<std::string>{"0:900", "1:800"}));
  EXPECT_TRUE(left.empty());
}

// The runs wait for each other at the meeting point, so that as many as it counts surely run at
// once however slowly the machine starts them.
void wait_for_each_other(scripted_runner& runner, meeting_point& all_running) {
  runner.delay = [&all_running](const run_request&) {
    all_running.arrive_and_wait();
    return 0ms;
  };
}

TEST(TrialEngine, ConcurrentTrialsWriteDistinctScratchArchivesAndRunsAreCounted) {
  temp_folder folder;
  scripted_runner runner([](const run_request&) { return std::optional<std::uint64_t>(100); });
  meeting_point all_running(3);
  wait_for_each_other(runner, all_running);
  console_capture capture;
  trial_engine engine(runner, capture.get(), 3, UINT64_MAX);
  engine.run_series(make_trials(folder / "test.7z", 3),
                    [](std::size_t, const trial&, const trial_outcome&) { return verdict::go_on; });
  std::set<std::string> targets;
  for (const auto& request : runner.requests()) {
    EXPECT_EQ(request.args[2], path_text(request.output));
    targets.insert(request.args[2]);
  }
  EXPECT_EQ(targets.size(), 3u);
  EXPECT_TRUE(targets.count(path_text(folder / "test.7z")));
  EXPECT_EQ(engine.runs_started(), 3u);
}

TEST(TrialEngine, MemoryBudgetLimitsConcurrencyButABigRunStillRunsAlone) {
  temp_folder folder;
  std::mutex mutex;
  int running = 0, most = 0;
  scripted_runner runner([&](const run_request&) {
    std::lock_guard lock(mutex);
    --running;
    return std::optional<std::uint64_t>(100);
  });
  runner.delay = [&](const run_request&) {
    std::lock_guard lock(mutex);
    most = std::max(most, ++running);
    return 10ms;
  };
  console_capture capture;
  trial_engine engine(runner, capture.get(), 4, 100);
  std::vector<trial> trials = make_trials(folder / "test.7z", 6);
  for (auto& t : trials) t.request.memory_estimate = 60;  // two never fit together
  trials[5].request.memory_estimate = 1000;               // more than the budget
  int judged = 0;
  engine.run_series(trials, [&](std::size_t, const trial&, const trial_outcome& outcome) {
    EXPECT_TRUE(outcome.succeeded);
    ++judged;
    return verdict::go_on;
  });
  EXPECT_EQ(judged, 6);
  EXPECT_EQ(most, 1);
}

// A runner whose runs of odd trials go elsewhere (a cluster), and whose trial 3 cannot be
// carried out there.
class elsewhere_runner : public runner {
 public:
  explicit elsewhere_runner(scripted_runner& inner) : inner_(inner) {}
  run_result run(const run_request& request, const output_sink& on_output) override {
    if (trial_number(request) == failing) {
      run_result lost;
      lost.exit_status = 1;
      lost.launch_error = "the node was lost";
      return lost;
    }
    return inner_.run(request, on_output);
  }
  bool runs_here(const run_request& request) const override { return trial_number(request) % 2 == 0; }
  int failing = -1;

 private:
  scripted_runner& inner_;
};

TEST(TrialEngine, RunsSentElsewhereTakeNothingOfTheMemoryBudget) {
  temp_folder folder;
  std::mutex mutex;
  int running = 0, most = 0;
  scripted_runner inner([&](const run_request&) {
    std::lock_guard lock(mutex);
    --running;
    return std::optional<std::uint64_t>(100);
  });
  inner.delay = [&](const run_request&) {
    std::lock_guard lock(mutex);
    most = std::max(most, ++running);
    return 20ms;
  };
  elsewhere_runner runner(inner);
  console_capture capture;
  trial_engine engine(runner, capture.get(), 4, 100);
  std::vector<trial> trials = make_trials(folder / "test.7z", 8);
  for (auto& t : trials) t.request.memory_estimate = 60;  // two here never fit together
  engine.run_series(trials, [&](std::size_t, const trial&, const trial_outcome&) { return verdict::go_on; });
  EXPECT_GE(most, 2);  // a run here beside those elsewhere
}

TEST(TrialEngine, ARunThatCouldNotBeCarriedOutStopsTheSeriesInsteadOfLosing) {
  for (unsigned jobs : {1u, 3u}) {
    temp_folder folder;
    scripted_runner inner([](const run_request&) { return std::optional<std::uint64_t>(700); });
    elsewhere_runner runner(inner);
    runner.failing = 3;
    console_capture capture;
    trial_engine engine(runner, capture.get(), jobs, UINT64_MAX);
    std::vector<std::size_t> judged;
    EXPECT_THROW(
        {
          try {
            engine.run_series(make_trials(folder / "test.7z", 6), [&](std::size_t index, const trial&, const trial_outcome&) {
              judged.push_back(index);
              return verdict::go_on;
            });
          } catch (const archive_error& error) {
            EXPECT_STREQ(error.what(), "the node was lost");
            throw;
          }
        },
        archive_error);
    EXPECT_EQ(judged, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_TRUE(fs::is_empty(folder.path()));  // no scratch archive left
  }
}

// Ctrl-C as the runner reports it: the series ends at the next trial to judge, though that
// trial's own run had finished whole before the interrupt came.
TEST(TrialEngine, AnInterruptTheRunnerReportsEndsTheSeriesBeforeTheNextJudgement) {
  temp_folder folder;
  scripted_runner runner([](const run_request&) { return std::optional<std::uint64_t>(400); });
  meeting_point all_running(4);
  wait_for_each_other(runner, all_running);
  console_capture capture;
  trial_engine engine(runner, capture.get(), 4, UINT64_MAX);
  std::vector<std::size_t> judged;
  EXPECT_THROW(engine.run_series(make_trials(folder / "test.7z", 4),
                                 [&](std::size_t index, const trial&, const trial_outcome& outcome) {
                                   EXPECT_TRUE(outcome.succeeded);
                                   judged.push_back(index);
                                   runner.request_interrupt();
                                   return verdict::go_on;
                                 }),
               interrupted_error);
  EXPECT_EQ(judged, (std::vector<std::size_t>{0}));
  EXPECT_EQ(runner.requests().size(), 4u);
  EXPECT_TRUE(fs::is_empty(folder.path()));
  // Once interrupted, a run does not start.
  EXPECT_TRUE(runner.run(make_trials(folder / "test.7z", 1)[0].request, nullptr).interrupted);
  EXPECT_EQ(runner.requests().size(), 4u);
}

TEST(TrialEngine, StatusLineShowsTheEarliestTrialAndResultLinesStayWhole) {
  temp_folder folder;
  scripted_runner runner([](const run_request&) { return std::optional<std::uint64_t>(500); });
  console_capture capture;
  trial_engine engine(runner, capture.get(), 1, UINT64_MAX);
  std::vector<trial> trials = make_trials(folder / "test.7z", 2);
  trials[0].prefix = "  0.0% ";
  trials[1].prefix = " 50.0% ";
  engine.run_series(trials, [&](std::size_t index, const trial& t, const trial_outcome&) {
    capture.get().print(t.label + " - best: " + std::to_string(index) + "\n");
    return verdict::go_on;
  });
  // One at a time: the prefix alone, then prefix, label and bar (the scripted run prints 50%).
  EXPECT_EQ(capture.out(),
            "  0.0% \r  0.0% Trial 0=====       \rTrial 0 - best: 0\n"
            " 50.0% \r 50.0% Trial 1=====       \rTrial 1 - best: 1\n");
}

TEST(TrialEngine, FailedRunsCarryTheArchiversMessage) {
  temp_folder folder;
  scripted_runner runner([](const run_request&) { return std::optional<std::uint64_t>(); });
  console_capture capture;
  trial_engine engine(runner, capture.get(), 2, UINT64_MAX);
  std::string line;
  engine.run_series(make_trials(folder / "test.7z", 1), [&](std::size_t, const trial& t, const trial_outcome& outcome) {
    EXPECT_FALSE(outcome.succeeded);
    line = failed_trial_line(t.label, outcome);
    return verdict::go_on;
  });
  EXPECT_EQ(line, "Trial 0 - failed: ERROR: scripted failure\n");
}

// Succeeds, leaving the bytes it was given: on size alone a short file would win.
class leaves_bytes_runner final : public runner {
 public:
  explicit leaves_bytes_runner(std::string bytes) : bytes_(std::move(bytes)) {}
  run_result run(const run_request& request, const output_sink&) override {
    testing::write_file(request.output, bytes_);
    run_result result;
    result.exit_status = 0;
    return result;
  }

 private:
  std::string bytes_;
};

TEST(TrialEngine, AnArchiveCutShortEmptyOrNot7zFailsTheTrialThoughTheRunSucceeded) {
  struct left_case {
    const char* name;
    std::string bytes;
    const char* line;
  };
  // A start header that promises 100 bytes, in a file of 40, as a run whose disk failed under it may leave.
  const std::string header = {'7', 'z', '\xBC', '\xAF', '\x27', '\x1C', 0, 4, 0, 0, 0, 0, 68};
  const left_case cases[] = {
      {"cut short", header + std::string(27, '\0'), "Trial 0 - failed: the archive is cut short: 40 of its 100 bytes\n"},
      {"empty", "", "Trial 0 - failed: the archive is empty\n"},
      {"zeros", std::string(100, '\0'), "Trial 0 - failed: the archive is not a 7z archive\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_folder folder;
    leaves_bytes_runner runner(c.bytes);
    console_capture capture;
    trial_engine engine(runner, capture.get(), 1, UINT64_MAX);
    std::vector<std::string> lines;
    engine.run_series(make_trials(folder / "test.7z", 1), [&](std::size_t, const trial& t, const trial_outcome& outcome) {
      lines.push_back(outcome.succeeded ? "succeeded" : failed_trial_line(t.label, outcome));
      return verdict::go_on;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{c.line}));
    EXPECT_TRUE(fs::is_empty(folder.path()));
  }
}

TEST(TrialEngine, AJudgeThatThrowsLeavesNoScratchArchive) {
  temp_folder folder;
  scripted_runner runner([](const run_request&) { return std::optional<std::uint64_t>(300); });
  console_capture capture;
  trial_engine engine(runner, capture.get(), 2, UINT64_MAX);
  EXPECT_THROW(engine.run_series(make_trials(folder / "test.7z", 4),
                                 [](std::size_t, const trial&, const trial_outcome&) -> verdict {
                                   throw archive_error("judge failed");
                                 }),
               archive_error);
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

// A clock the test moves: each run takes three seconds of it.
class manual_clock {
 public:
  std::chrono::steady_clock::time_point now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  std::chrono::steady_clock::time_point advance(std::chrono::seconds by) {
    std::lock_guard lock(mutex_);
    const auto before = now_;
    now_ += by;
    return before;
  }

 private:
  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point now_{};
};

TEST(TrialEngine, PastTheDeadlineNoTrialStartsAndTheOneRunningThereIsEnded) {
  for (const unsigned jobs : {1u, 2u}) {
    SCOPED_TRACE(jobs);
    temp_folder folder;
    manual_clock clock;
    const auto deadline = clock.now() + 10s;
    std::mutex mutex;
    // When the engine last read the deadline's clock on this thread: a worker reads it just
    // before it starts a run, and with two workers the other may move the clock on before
    // this run reaches the runner. The run starts when the engine decided it.
    static thread_local std::chrono::steady_clock::time_point decided;
    std::vector<std::chrono::steady_clock::time_point> starts;
    scripted_runner runner([&](const run_request&) -> std::optional<std::uint64_t> {
      clock.advance(3s);
      std::lock_guard lock(mutex);
      starts.push_back(decided);
      return 100;
    });
    runner.clock = [&] { return clock.now(); };
    console_capture capture;
    trial_engine engine(runner, capture.get(), jobs, UINT64_MAX);
    engine.set_deadline(search_deadline{[&] { return decided = clock.now(); }, deadline});
    std::vector<std::size_t> judged;
    EXPECT_THROW(engine.run_series(make_trials(folder.path() / "test.7z", 10),
                                   [&](std::size_t index, const trial& work, const trial_outcome& outcome) {
                                     EXPECT_TRUE(outcome.succeeded);
                                     EXPECT_EQ(work.request.stop_at, deadline);
                                     judged.push_back(index);
                                     return verdict::go_on;
                                   }),
                 budget_ended_error);
    // Runs start at 0, 3, 6 and 9 s; the one started at 9 s is still running at 10 s and
    // ended there; none starts later. Every trial judged came before it, in order.
    for (const auto start : starts) EXPECT_LT(start, deadline);
    EXPECT_LE(starts.size(), 4u + (jobs - 1));
    if (jobs == 1) {
      EXPECT_EQ(starts.size(), 4u);
      EXPECT_EQ(judged, (std::vector<std::size_t>{0, 1, 2}));
    }
    for (std::size_t i = 0; i < judged.size(); ++i) EXPECT_EQ(judged[i], i);
    EXPECT_TRUE(fs::is_empty(folder.path()));
    // A series asked for past the deadline starts nothing.
    const std::size_t runs = runner.requests().size();
    EXPECT_THROW(engine.run_series(make_trials(folder.path() / "test.7z", 2),
                                   [](std::size_t, const trial&, const trial_outcome&) { return verdict::go_on; }),
                 budget_ended_error);
    EXPECT_EQ(runner.requests().size(), runs);
  }
}

// Sizes by trial number, as a memo keeps them.
class numbered_memo : public trial_memo {
 public:
  std::optional<std::string> key_of(const trial& work) override {
    ++keys_made;
    return std::to_string(trial_number(work.request));
  }
  std::optional<std::uint64_t> recall(const std::string& key) override {
    const auto found = sizes.find(std::stoi(key));
    return found == sizes.end() ? std::nullopt : std::optional<std::uint64_t>(found->second);
  }
  void keep(const std::string& key, std::uint64_t size) override { sizes[std::stoi(key)] = size; }
  std::map<int, std::uint64_t> sizes;
  int keys_made = 0;  // key_of is asked on the calling thread only
};

// A trial the memo knows is judged by its size without a run, in its place in the order; the
// others run and their sizes go to the memo (a failed one's does not). Past the deadline, a
// series whose trials are all known is still judged; without the memo every trial runs.
TEST(TrialEngine, AMemoAnswersTheTrialsItKnowsAndKeepsTheSizesOfTheOthers) {
  for (const unsigned jobs : {1u, 3u}) {
    SCOPED_TRACE("/j" + std::to_string(jobs));
    temp_folder folder;
    scripted_runner runner([](const run_request& request) -> std::optional<std::uint64_t> {
      const int number = trial_number(request);
      if (number == 3) return std::nullopt;
      return 100 + number;
    });
    console_capture capture;
    series_log log;
    trial_engine engine(runner, capture.get(), jobs, UINT64_MAX, &log);
    numbered_memo memo;
    memo.sizes = {{1, 7}, {4, 9}};
    std::vector<std::string> judged;
    const auto judge = [&](std::size_t index, const trial&, const trial_outcome& outcome) {
      judged.push_back(std::to_string(index) + ":" + (outcome.succeeded ? std::to_string(outcome.size) : "failed"));
      return verdict::go_on;
    };
    {
      const memo_in_use in_use(engine, memo);
      engine.run_series(make_trials(folder / "test.7z", 5), judge);
    }
    EXPECT_EQ(judged, (std::vector<std::string>{"0:100", "1:7", "2:102", "3:failed", "4:9"}));
    std::vector<int> ran;
    for (const auto& request : runner.requests()) ran.push_back(trial_number(request));
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(engine.runs_started(), 3u);
    EXPECT_EQ(memo.sizes, (std::map<int, std::uint64_t>{{0, 100}, {1, 7}, {2, 102}, {4, 9}}));
    EXPECT_EQ(memo.keys_made, 5) << "each trial's key is made once, for its recall and its keep alike";
    // The report's runs are those made, whatever the workers did beside the known trials.
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].judged, 5u);
    EXPECT_EQ(log.records()[0].run_seconds.size(), 3u);

    judged.clear();
    const auto start = std::chrono::steady_clock::now();
    engine.set_deadline(search_deadline{[=] { return start + 1h; }, start});
    {
      const memo_in_use in_use(engine, memo);
      engine.run_series(make_trials(folder / "test.7z", 3), judge);
    }
    EXPECT_EQ(judged, (std::vector<std::string>{"0:100", "1:7", "2:102"}));
    ASSERT_EQ(log.records().size(), 2u);
    EXPECT_EQ(log.records()[1].judged, 3u);
    EXPECT_TRUE(log.records()[1].run_seconds.empty()) << "every trial was known: no run";
    EXPECT_THROW(engine.run_series(make_trials(folder / "test.7z", 1), judge), budget_ended_error)
        << "the memo is gone with its scope";
    EXPECT_EQ(runner.requests().size(), 3u);
  }
}

}  // namespace
}  // namespace qm
