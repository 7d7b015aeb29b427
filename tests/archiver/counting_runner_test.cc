#include <gtest/gtest.h>

#include <thread>

#include "archiver/runner.h"
#include "helpers/scripted_runner.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

TEST(CountingRunner, CountsRunsAndTheTimeAnyIsInFlight) {
  testing::scripted_runner inner([](const run_request&) { return std::optional<std::uint64_t>(1); });
  inner.delay = [](const run_request&) { return 100ms; };
  counting_runner counter(inner);
  // Two overlapping runs, then a pause, then one more: busy about 100 + 100 ms, not 300.
  std::thread first([&] { counter.run({}, {}); });
  std::thread second([&] { counter.run({}, {}); });
  first.join();
  second.join();
  std::this_thread::sleep_for(100ms);
  counter.run({}, {});
  EXPECT_EQ(counter.count(), 3u);
  EXPECT_GE(counter.busy(), 200ms);
  EXPECT_LT(counter.busy(), 290ms);
}

}  // namespace
}  // namespace qm
