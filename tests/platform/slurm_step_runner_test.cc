#include "platform/slurm_step_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <map>

#include "base/archive_paths.h"
#include "helpers/temp_folder.h"
#include "sevenzip/unfinished_archive.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

environment_lookup environment_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(SlurmAllocation, NoneWithoutAJob) {
  EXPECT_FALSE(find_slurm_allocation(environment_of({})));
  EXPECT_FALSE(find_slurm_allocation(environment_of({{"SLURM_JOB_ID", ""}, {"SLURM_NTASKS", "4"}})));
}

TEST(SlurmAllocation, ReadsTasksCpusAndMemory) {
  struct row {
    std::map<std::string, std::string> environment;
    unsigned tasks;
    unsigned cpus_here;
    std::uint64_t memory_per_node;
  };
  const std::uint64_t mb = 1024 * 1024;
  const row rows[] = {
      {{{"SLURM_JOB_ID", "17"}}, 1, 1, 0},
      {{{"SLURM_JOB_ID", "17"}, {"SLURM_NTASKS", "8"}, {"SLURM_CPUS_ON_NODE", "4"}}, 8, 4, 0},
      {{{"SLURM_JOB_ID", "17"}, {"SLURM_NPROCS", "6"}}, 6, 1, 0},
      // Steps take one CPU each: tasks of two CPUs give twice the steps.
      {{{"SLURM_JOB_ID", "17"}, {"SLURM_NTASKS", "3"}, {"SLURM_CPUS_PER_TASK", "2"}}, 6, 1, 0},
      {{{"SLURM_JOB_ID", "17"}, {"SLURM_MEM_PER_NODE", "4000"}}, 1, 1, 4000 * mb},
      {{{"SLURM_JOB_ID", "17"}, {"SLURM_MEM_PER_CPU", "1000"}, {"SLURM_CPUS_ON_NODE", "4"}}, 1, 4, 4000 * mb},
      // What cannot be read counts as not given.
      {{{"SLURM_JOB_ID", "17"}, {"SLURM_NTASKS", "many"}, {"SLURM_MEM_PER_NODE", "4G"}}, 1, 1, 0},
  };
  for (const auto& r : rows) {
    const auto allocation = find_slurm_allocation(environment_of(r.environment));
    ASSERT_TRUE(allocation);
    EXPECT_EQ(allocation->job_id, "17");
    EXPECT_EQ(allocation->tasks, r.tasks);
    EXPECT_EQ(allocation->cpus_here, r.cpus_here);
    EXPECT_EQ(allocation->memory_per_node, r.memory_per_node);
  }
}

run_request step_compression_request() {
  run_request request{"7zz", {"a", "-mx=9", "out.7z", "@1.lst"}, "photos~", "photos (qlmk test).7z"};
  request.memory_estimate = 300 * 1024 * 1024 + 1;
  request.data_bytes = 4 << 20;
  return request;
}

TEST(StepRequest, OneTaskOnOneCpuWithTheRunsMemory) {
  const run_request step = step_request(step_compression_request(), slurm_allocation{"5", 4, 2, 0}, "srun");
  EXPECT_EQ(step.program, "srun");
  const std::vector<std::string> expected = {
      "--ntasks=1", "--nodes=1",   "--cpus-per-task=1",   "--exact", "--mem=301M", "--quiet", "--unbuffered",
      "--quit-on-interrupt", "--job-name=quillmark-7zip", "--", "7zz", "a", "-mx=9", "out.7z", "@1.lst"};
  EXPECT_EQ(step.args, expected);
  EXPECT_EQ(step.working_dir, "photos~");
  EXPECT_EQ(step.output, "photos (qlmk test).7z");
  EXPECT_TRUE(step.ask_to_stop);
  EXPECT_FALSE(step.stop_at);
  // A time budget's end goes with the step: srun is asked to cancel it then.
  run_request bounded = step_compression_request();
  bounded.stop_at = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  EXPECT_EQ(step_request(bounded, slurm_allocation{"5", 4, 2, 0}, "srun").stop_at, bounded.stop_at);
}

TEST(StepRequest, MemoryWithinTheJobsAndProgramPathsAbsolute) {
  run_request request = step_compression_request();
  request.program = "tools/7zz";
  request.memory_estimate = 0;
  const run_request small = step_request(request, slurm_allocation{"5", 4, 2, 0}, "srun");
  EXPECT_EQ(small.args[4], "--mem=1M");
  // The step starts in the work folder: a relative program path must not be read from there.
  EXPECT_EQ(small.args[10], path_text(std::filesystem::absolute("tools/7zz")));
  request.memory_estimate = std::uint64_t{6} << 30;
  const run_request capped = step_request(request, slurm_allocation{"5", 4, 2, std::uint64_t{2} << 30}, "srun");
  EXPECT_EQ(capped.args[4], "--mem=2048M");
}

run_result srun_result(int status, std::string error_text) {
  run_result result;
  result.exit_status = status;
  result.error_text = std::move(error_text);
  return result;
}

TEST(StepEnd, TellsTheArchiversOwnEndFromSlurms) {
  struct row {
    const char* what;
    run_result srun;
    bool slurm_failed;
    int archiver_status;
    std::string message;  // the archiver's error text, or Slurm's message
  };
  const row rows[] = {
      {"success", srun_result(0, ""), false, 0, ""},
      {"7-Zip's error", srun_result(2, "ERROR: disk full\nsrun: error: node3: task 0: Exited with exit code 2\n"),
       false, 2, "ERROR: disk full\n"},
      {"7-Zip's warning", srun_result(1, "srun: error: node3: task 0: Exited with exit code 1\n"), false, 1, ""},
      {"refused", srun_result(1, "srun: error: Unable to create step for job 5: Memory required by task is not available\n"),
       true, 0, "srun: error: Unable to create step for job 5: Memory required by task is not available"},
      {"lost node",
       srun_result(1, "srun: error: Node failure on node3\nsrun: error: node3: task 0: Killed\n"), true, 0,
       "srun: error: Node failure on node3; srun: error: node3: task 0: Killed"},
      {"killed", srun_result(137, "srun: error: node3: task 0: Killed\n"), true, 0, "srun: error: node3: task 0: Killed"},
      {"no program there",
       srun_result(2, "slurmstepd-node3: error: execve(): 7zz: No such file or directory\n"
                      "srun: error: node3: task 0: Exited with exit code 2\n"),
       true, 0, "slurmstepd-node3: error: execve(): 7zz: No such file or directory"},
      {"status without a line", srun_result(1, ""), true, 0, "srun ended with status 1"},
      {"srun missing", srun_result(-1, "cannot start srun: No such file or directory"), true, 0,
       "cannot start srun: No such file or directory"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const step_end end = read_step_end(r.srun);
    EXPECT_EQ(end.slurm_failed, r.slurm_failed);
    if (r.slurm_failed) {
      EXPECT_EQ(end.slurm_message, r.message);
    } else {
      EXPECT_EQ(end.archiver.exit_status, r.archiver_status);
      EXPECT_EQ(end.archiver.error_text, r.message);
    }
  }
}

// Answers each run with the next result of a script, and records what it was asked.
class queued_runner : public runner {
 public:
  explicit queued_runner(std::deque<run_result> results) : results_(std::move(results)) {}
  run_result run(const run_request& request, const output_sink& on_output) override {
    requests.push_back(request);
    if (on_output) on_output(" 45% 3\b\b\b\b\b");
    if (before_answer) before_answer(request);
    run_result result = results_.front();
    results_.pop_front();
    return result;
  }
  bool interrupt_requested() const override { return interrupted; }
  std::vector<run_request> requests;
  std::function<void(const run_request&)> before_answer;
  std::atomic<bool> interrupted{false};  // Ctrl-C, as the runner below would report it

 private:
  std::deque<run_result> results_;
};

const run_result refused = srun_result(1, "srun: error: Unable to create step for job 5: Job/step already completing\n");

struct retry_case {
  std::deque<run_result> results;
  std::size_t runs;
  std::vector<std::chrono::milliseconds> pauses;
  bool succeeded;
};

TEST(SlurmStepRunner, StartsARefusedStepAgainAFewTimesThenFailsWithSlurmsMessage) {
  const retry_case cases[] = {
      {{srun_result(0, "")}, 1, {}, true},
      {{refused, srun_result(0, "")}, 2, {100ms}, true},
      {{refused, refused, srun_result(0, "")}, 3, {100ms, 200ms}, true},
      {{refused, refused, refused}, 3, {100ms, 200ms}, false},
  };
  for (const auto& c : cases) {
    testing::temp_folder temp;
    run_request request = step_compression_request();
    request.output = temp / "trial.7z";
    queued_runner inner(c.results);
    // A lost step may leave a partial archive and the archiver's temporary beside it; the
    // next attempt must start without either.
    std::vector<bool> output_there;
    inner.before_answer = [&](const run_request& step) {
      output_there.push_back(std::filesystem::exists(step.output) ||
                             std::filesystem::exists(archiver_temporary(step.output)));
      testing::write_file(step.output, "partial");
      testing::write_file(archiver_temporary(step.output), "partial");
    };
    std::vector<std::chrono::milliseconds> pauses;
    step_policy policy{1 << 20, 3, 100ms, "srun"};
    policy.remove_output = remove_scratch;
    slurm_step_runner steps(
        inner, slurm_allocation{"5", 4, 2, 0}, policy,
        [&](std::chrono::milliseconds pause, const std::function<bool()>&) { pauses.push_back(pause); });
    std::string output;
    const run_result result = steps.run(request, [&](std::string_view piece) { output.append(piece); });
    EXPECT_EQ(inner.requests.size(), c.runs);
    for (const auto& step : inner.requests) EXPECT_EQ(step.program, "srun");
    EXPECT_EQ(pauses, c.pauses);
    EXPECT_EQ(output_there, std::vector<bool>(c.runs, false));
    EXPECT_FALSE(output.empty());  // the progress figures reach the caller
    EXPECT_EQ(result.succeeded(), c.succeeded);
    if (!c.succeeded) {
      EXPECT_EQ(result.launch_error,
                "Slurm could not run the job step (3 attempts): srun: error: Unable to create step for job 5: "
                "Job/step already completing");
      EXPECT_FALSE(std::filesystem::exists(request.output));
      EXPECT_FALSE(std::filesystem::exists(archiver_temporary(request.output)));
    } else {
      EXPECT_TRUE(result.launch_error.empty());
    }
  }
}

TEST(SlurmStepRunner, TheArchiversOwnFailureIsNotRetried) {
  queued_runner inner({srun_result(2, "ERROR: bad switch\nsrun: error: n1: task 0: Exited with exit code 2\n")});
  slurm_step_runner steps(
      inner, slurm_allocation{"5", 4, 2, 0}, step_policy{1 << 20, 3, 100ms, "srun"},
      [](std::chrono::milliseconds, const std::function<bool()>&) { FAIL() << "no pause expected"; });
  const run_result result = steps.run(step_compression_request(), {});
  EXPECT_EQ(inner.requests.size(), 1u);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.error_text, "ERROR: bad switch\n");
  EXPECT_TRUE(result.launch_error.empty());
}

TEST(SlurmStepRunner, ShortRunsStayHere) {
  queued_runner inner({srun_result(0, ""), srun_result(0, "")});
  slurm_step_runner steps(inner, slurm_allocation{"5", 4, 2, 0}, step_policy{1 << 20, 3, 100ms, "srun"},
                          [](std::chrono::milliseconds, const std::function<bool()>&) {});
  run_request small = step_compression_request();
  small.data_bytes = (1 << 20) - 1;
  run_request listing_run{"7zz", {"l", "-slt", "x.7z"}, {}, {}};
  EXPECT_TRUE(steps.runs_here(small));
  EXPECT_TRUE(steps.runs_here(listing_run));
  EXPECT_FALSE(steps.runs_here(step_compression_request()));
  steps.run(small, {});
  steps.run(listing_run, {});
  ASSERT_EQ(inner.requests.size(), 2u);
  EXPECT_EQ(inner.requests[0].program, "7zz");
  EXPECT_EQ(inner.requests[0].args, small.args);
  EXPECT_FALSE(inner.requests[0].ask_to_stop);
  EXPECT_EQ(inner.requests[1].args, listing_run.args);
}

TEST(SlurmStepRunner, AStepInterruptedOrEndedAtItsStopTimeIsNotRetried) {
  for (const bool at_stop_time : {false, true}) {
    // srun cancelled by the signal it was sent: no "Exited" line, which would otherwise read
    // as a step Slurm lost.
    run_result ended = srun_result(130, "");
    (at_stop_time ? ended.out_of_time : ended.interrupted) = true;
    queued_runner inner({ended});
    slurm_step_runner steps(
        inner, slurm_allocation{"5", 4, 2, 0}, step_policy{1 << 20, 3, 100ms, "srun"},
        [](std::chrono::milliseconds, const std::function<bool()>&) { FAIL() << "no pause expected"; });
    const run_result result = steps.run(step_compression_request(), {});
    EXPECT_EQ(result.interrupted, !at_stop_time);
    EXPECT_EQ(result.out_of_time, at_stop_time);
    EXPECT_TRUE(result.launch_error.empty());
    EXPECT_EQ(inner.requests.size(), 1u);
  }
}

// What slurmstepd and srun write when the step's cgroup killed the program for its memory.
const run_result out_of_memory = srun_result(
    0,
    "slurmstepd: error: Detected 1 oom-kill event(s) in StepId=5.3. Some of your processes may have been killed "
    "by the cgroup out-of-memory handler.\nsrun: error: node3: task 0: Out Of Memory\n");

TEST(StepEnd, AStepKilledForItsMemoryIsToldApart) {
  const step_end killed = read_step_end(out_of_memory);
  EXPECT_TRUE(killed.slurm_failed);
  EXPECT_TRUE(killed.out_of_memory);
  EXPECT_NE(killed.slurm_message.find("oom-kill"), std::string::npos);
  EXPECT_FALSE(read_step_end(refused).out_of_memory);
  EXPECT_FALSE(read_step_end(srun_result(137, "srun: error: node3: task 0: Killed\n")).out_of_memory);
}

// A step killed for its memory is started again at once with twice the memory, up to what
// the job has on a node, however many attempts that takes and whatever Slurm failed before
// (its failures count apart, with their pauses); beyond that the trial is lost, as on a
// machine without the memory, and never stops the input (no launch error).
TEST(SlurmStepRunner, AStepKilledForItsMemoryGetsMoreUpToTheNodesOrLosesTheTrial) {
  const std::uint64_t mib = 1024 * 1024;
  const run_result done = srun_result(0, "");
  struct row {
    const char* what;
    std::uint64_t node_memory;
    std::deque<run_result> results;
    std::vector<std::string> memory;  // srun's --mem of each attempt
    int pauses;                       // before the attempts after Slurm's own failures
    bool succeeded;
  };
  std::deque<run_result> doublings_without_limit(17, out_of_memory);
  std::vector<std::string> memory_without_limit;
  for (std::uint64_t megabytes = 301, i = 0; i < 17; ++i, megabytes = megabytes * 2 - 1) {
    memory_without_limit.push_back("--mem=" + std::to_string(megabytes) + "M");
  }
  const row rows[] = {
      {"more memory is enough", 1024 * mib, {out_of_memory, done}, {"--mem=301M", "--mem=601M"}, 0, true},
      {"up to the node's, more than three attempts",
       4096 * mib,
       {out_of_memory, out_of_memory, out_of_memory, out_of_memory, out_of_memory},
       {"--mem=301M", "--mem=601M", "--mem=1201M", "--mem=2401M", "--mem=4096M"},
       0,
       false},
      {"Slurm's failures count apart",
       4096 * mib,
       {out_of_memory, refused, out_of_memory, refused, done},
       {"--mem=301M", "--mem=601M", "--mem=601M", "--mem=1201M", "--mem=1201M"},
       2,
       true},
      {"the node has no more", 512 * mib, {out_of_memory, out_of_memory}, {"--mem=301M", "--mem=512M"}, 0, false},
      {"no limit known: at most memory_doublings", 0, doublings_without_limit, memory_without_limit, 0, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    queued_runner inner(r.results);
    int pauses = 0;
    step_policy policy{1 << 20, 3, 100ms, "srun"};
    policy.out_of_memory_status = 8;
    slurm_step_runner steps(inner, slurm_allocation{"5", 4, 2, r.node_memory}, policy,
                            [&](std::chrono::milliseconds, const std::function<bool()>&) { ++pauses; });
    const run_result result = steps.run(step_compression_request(), {});
    std::vector<std::string> memory;
    for (const auto& step : inner.requests) memory.push_back(step.args[4]);
    EXPECT_EQ(memory, r.memory);
    EXPECT_EQ(pauses, r.pauses);
    EXPECT_EQ(result.succeeded(), r.succeeded);
    EXPECT_TRUE(result.launch_error.empty()) << result.launch_error;
    if (!r.succeeded) {
      EXPECT_EQ(result.exit_status, 8);
      EXPECT_EQ(result.error_text.rfind("the job step ran out of memory with " +
                                            r.memory.back().substr(6, r.memory.back().size() - 7) +
                                            " MiB: slurmstepd: error: Detected 1 oom-kill",
                                        0),
                0u)
          << result.error_text;
    }
  }
}

// The pause before a step is started again ends at once on Ctrl-C or at the run's stop time,
// and no attempt starts after it.
TEST(SlurmStepRunner, APauseEndsOnAnInterruptOrAtTheStopTime) {
  for (const bool at_stop_time : {false, true}) {
    SCOPED_TRACE(at_stop_time ? "stop time" : "interrupt");
    queued_runner inner({refused, srun_result(0, "")});
    run_request request = step_compression_request();
    if (at_stop_time) request.stop_at = std::chrono::steady_clock::now() + 1h;
    bool stopped_early = false;
    slurm_step_runner steps(inner, slurm_allocation{"5", 4, 2, 0}, step_policy{1 << 20, 3, 100ms, "srun"},
                            [&](std::chrono::milliseconds, const std::function<bool()>& stop_early) {
                              EXPECT_FALSE(stop_early());
                              if (at_stop_time) {
                                // The stop time has come while the pause lasts.
                                request.stop_at = std::chrono::steady_clock::now() - 1s;
                              } else {
                                inner.interrupted = true;
                              }
                              stopped_early = stop_early();
                            });
    const run_result result = steps.run(request, {});
    EXPECT_TRUE(stopped_early);
    EXPECT_EQ(inner.requests.size(), 1u);
    EXPECT_EQ(result.interrupted, !at_stop_time);
    EXPECT_EQ(result.out_of_time, at_stop_time);
    EXPECT_TRUE(result.launch_error.empty());
  }
  // The pause itself: one of an hour ends when told to.
  pause_unless(1h, [] { return true; });
}

}  // namespace
}  // namespace qm
