#include <gtest/gtest.h>

#include <thread>

#include "helpers/meeting_point.h"
#include "platform/runner.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// Runs that last at least 50 ms; the first two wait for each other, so they surely overlap.
class overlapping_runner : public runner {
 public:
  run_result run(const run_request& request, const output_sink&) override {
    if (request.program == "pair") pair_.arrive_and_wait();
    std::this_thread::sleep_for(50ms);
    return run_result{0, {}, false, {}};
  }

 private:
  meeting_point pair_{2};
};

TEST(CountingRunner, CountsRunsAndTheTimeAnyIsInFlight) {
  overlapping_runner inner;
  counting_runner counter(inner);
  // Two overlapping runs, a pause, then one more: the overlap counts once and the pause
  // not at all, however long the machine makes each of them.
  const auto timed_run = [&](const char* program) {
    const auto start = clock_type::now();
    counter.run(run_request{program, {}, {}, {}}, {});
    return clock_type::now() - start;
  };
  const auto started = clock_type::now();
  clock_type::duration first{}, second{};
  std::thread one([&] { first = timed_run("pair"); });
  std::thread two([&] { second = timed_run("pair"); });
  one.join();
  two.join();
  const auto pause_start = clock_type::now();
  std::this_thread::sleep_for(100ms);
  const auto pause = clock_type::now() - pause_start;
  const auto third = timed_run("alone");
  const auto wall = clock_type::now() - started;

  EXPECT_EQ(counter.count(), 3u);
  EXPECT_GE(counter.busy(), 100ms);                    // the pair's time and the third run's
  EXPECT_LT(counter.busy(), first + second + third);  // the overlap counted once
  EXPECT_LE(counter.busy(), wall - pause);            // the pause not at all
}

}  // namespace
}  // namespace qm
