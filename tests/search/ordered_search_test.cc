#include "search/ordered_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace qm {
namespace {

using ::testing::ElementsAre;

// A step runner over a table of sizes; records every step it was given.
struct table_runner {
  std::function<std::optional<std::uint64_t>(const search_point&)> size;
  std::vector<std::vector<search_point>> steps;

  step_runner runner() {
    return [this](const std::vector<search_point>& points) {
      steps.push_back(points);
      std::vector<std::optional<std::uint64_t>> sizes;
      for (const auto& point : points) sizes.push_back(size(point));
      return sizes;
    };
  }
};

std::uint64_t distance(int a, int b) { return static_cast<std::uint64_t>(a > b ? a - b : b - a); }

TEST(CoarseToFine, FindsTheMinimumOfAUnimodalTableWithFewTrials) {
  // Fast bytes 5..273 with the smallest size at every minimum the table can have.
  for (int minimum : {5, 6, 47, 64, 100, 200, 272, 273}) {
    table_runner table{[&](const search_point& p) { return 10000 + 3 * distance(p[0], minimum); }, {}};
    const search_outcome outcome = coarse_to_fine(5, 273, {64, 32, 128, 273}, table.runner());
    ASSERT_TRUE(outcome.best) << minimum;
    EXPECT_EQ((*outcome.best)[0], minimum);
    EXPECT_EQ(outcome.size, 10000u);
    EXPECT_LE(outcome.tried.size(), 20u) << minimum;  // a full sweep is 269
    // No value runs twice, and the first step is the coarse one.
    std::map<search_point, int> seen;
    for (const auto& point : outcome.tried) EXPECT_EQ(++seen[point], 1);
    EXPECT_EQ(table.steps.front(), (std::vector<search_point>{{64}, {32}, {128}, {273}}));
    EXPECT_EQ(outcome.steps, table.steps.size());
  }
}

TEST(CoarseToFine, StopsWhenNoNeighbourImprovesAndTiesKeepTheEarlierValue) {
  // Flat: every value equal. The first coarse value wins, and the search closes its gaps only.
  table_runner flat{[](const search_point&) { return std::optional<std::uint64_t>(500); }, {}};
  const search_outcome outcome = coarse_to_fine(2, 32, {6, 4, 10, 16}, flat.runner());
  EXPECT_EQ((*outcome.best)[0], 6);
  EXPECT_THAT(outcome.tried, ElementsAre(search_point{6}, search_point{4}, search_point{10}, search_point{16},
                                         search_point{5}, search_point{8}, search_point{7}));

  // A known point counts as tried and as the earliest; failed values never win.
  table_runner failing{[](const search_point& p) -> std::optional<std::uint64_t> {
                         if (p[0] == 32) return std::nullopt;
                         return 100 + distance(p[0], 40);
                       },
                       {}};
  const search_outcome known = coarse_to_fine(5, 273, {32, 128}, failing.runner(), {{{64}, 124}});
  EXPECT_EQ((*known.best)[0], 40);
  for (const auto& step : failing.steps) {
    for (const auto& point : step) EXPECT_NE(point[0], 64);
  }
  table_runner all_fail{[](const search_point&) { return std::optional<std::uint64_t>(); }, {}};
  EXPECT_FALSE(coarse_to_fine(2, 32, {6}, all_fail.runner()).best);
}

TEST(CoordinateDescent, WalksToTheBestPointAndStops) {
  // lc, lp, pb with the smallest size at (0, 2, 0); LZMA2 keeps lc + lp within 4.
  const auto bowl = [](const search_point& p) -> std::optional<std::uint64_t> {
    return 1000 + 7 * distance(p[0], 0) + 5 * distance(p[1], 2) + 3 * distance(p[2], 0);
  };
  table_runner table{bowl, {}};
  std::vector<search_point> disallowed;
  const auto allowed = [&](const search_point& p) {
    if (p[0] + p[1] > 4) disallowed.push_back(p);
    return p[0] + p[1] <= 4;
  };
  const search_outcome outcome = coordinate_descent({3, 0, 2}, {{0, 4}, {0, 4}, {0, 4}}, allowed, table.runner());
  EXPECT_EQ(*outcome.best, (search_point{0, 2, 0}));
  EXPECT_EQ(outcome.size, 1000u);
  EXPECT_LT(outcome.tried.size(), 40u);  // the full grid holds 75
  for (const auto& step : table.steps) {
    for (const auto& point : step) {
      EXPECT_LE(point[0] + point[1], 4);
      for (int value : point) {
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 4);
      }
    }
  }
  // The last step found nothing smaller than the point it started from.
  for (const auto& point : table.steps.back()) EXPECT_GT(*bowl(point), 1000u);

  // At the minimum already: one step of neighbours, then the start stays (ties included).
  table_runner flat{[](const search_point&) { return std::optional<std::uint64_t>(7); }, {}};
  const search_outcome stay = coordinate_descent({3, 0, 2}, {{0, 8}, {0, 4}, {0, 4}}, nullptr, flat.runner());
  EXPECT_EQ(*stay.best, (search_point{3, 0, 2}));
  EXPECT_EQ(flat.steps.size(), 2u);
  EXPECT_EQ(flat.steps[1].size(), 5u);  // lp has no neighbour below 0
}

}  // namespace
}  // namespace qm
