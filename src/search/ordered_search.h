#pragma once
// Searches over parameters that behave nearly unimodally (fast bytes, PPMd order, lc/lp/pb):
// instead of trying every value, each step tries a few values near the best so far and the
// search stops when none of them improves. Each step is handed to the caller as one list of
// points, which it runs as one series judged in order: the result is the same for every /j.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace qm {

using search_point = std::vector<int>;  // one value per coordinate
using known_point = std::pair<search_point, std::uint64_t>;  // measured before the search
// Runs the points of one step and returns each one's size in the same order (none: failed).
using step_runner = std::function<std::vector<std::optional<std::uint64_t>>(const std::vector<search_point>& points)>;

struct search_outcome {
  std::optional<search_point> best;  // none when every point failed
  std::uint64_t size = 0;
  std::vector<search_point> tried;  // in the order they ran
  std::size_t steps = 0;
};

// Keeps the smallest size; of equal sizes the point tried first.
class search_tally {
 public:
  bool offer(const search_point& point, std::optional<std::uint64_t> size);
  const std::optional<search_point>& best() const { return best_; }
  std::uint64_t size() const { return size_; }

 private:
  std::optional<search_point> best_;
  std::uint64_t size_ = 0;
};

// One integer parameter within [low, high]: tries the coarse points, then, around the best
// value so far, the middle of the gap to the nearest tried value on each side, until both
// gaps are closed. About 2 log2(gap) trials after the coarse ones. Known points count as tried,
// before all others.
search_outcome coarse_to_fine(int low, int high, const std::vector<int>& coarse, const step_runner& run,
                              const std::vector<known_point>& known = {});

struct coordinate_range {
  int low = 0;
  int high = 0;
};

// Several parameters: from the start, tries every neighbour one step away in one coordinate
// (that `allowed` accepts), moves to the best of them when it is strictly smaller, and stops
// when none is.
search_outcome coordinate_descent(const search_point& start, const std::vector<coordinate_range>& ranges,
                                  const std::function<bool(const search_point&)>& allowed, const step_runner& run);

}  // namespace qm
