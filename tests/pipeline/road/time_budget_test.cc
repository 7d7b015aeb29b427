#include "pipeline/road/time_budget.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

TEST(TimeBudget, ReadsBackAsGivenAndCountsDown) {
  EXPECT_EQ(budget_text(8h), "8h");
  EXPECT_EQ(budget_text(90min), "1h30m");
  EXPECT_EQ(budget_text(600s), "10m");
  EXPECT_EQ(budget_text(125s), "2m5s");
  EXPECT_EQ(budget_text(3661s), "1h1m1s");

  std::chrono::steady_clock::time_point now{};
  const time_budget budget{[&] { return now; }, now, 90min};
  EXPECT_EQ(countdown_text(budget), "1:30:00 of the time budget left");
  now += 89min + 500ms;
  EXPECT_EQ(countdown_text(budget), "0:01:00 of the time budget left");  // a second begun is left
  now += 2min;
  EXPECT_EQ(countdown_text(budget), "0:00:00 of the time budget left");  // never below zero
}

TEST(TimeBudget, TheFinishsReserveGrowsWithReadingTheInputAndDecodingPPMd) {
  // Testing the result and hashing the files read the data twice.
  EXPECT_EQ(finish_reserve(10s, true, 0), 20s + 500ms);
  // At least a second: a tiny input still needs a few runs.
  EXPECT_EQ(finish_reserve(10ms, true, 0), 1s);
  // A folder was not extracted: its bytes are read at 50 MB/s.
  EXPECT_EQ(finish_reserve(10ms, false, 500'000'000), 20s + 500ms);
  // A result in PPMd tests as slowly as its one-shot was made, and a quarter more.
  EXPECT_EQ(finish_reserve(100ms, true, 0, 8s), 200ms + 500ms + 10s);
}

}  // namespace
}  // namespace qm
