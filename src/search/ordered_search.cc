/*
 * Two searches built on one loop: collect a step's points, let memo drop those already measured,
 * hand the rest to the caller's step_runner and offer each size to a search_tally. The tally's
 * best point then decides where the next step looks, so a step's list is fixed before any of its
 * sizes is known. Both loops need a best point to continue, so a search without one successful
 * size ends with best empty.
 */
#include "search/ordered_search.h"

#include <algorithm>
#include <map>

namespace qm {
namespace {

// Runs the points not tried before and records their sizes.
class memo {
 public:
  explicit memo(const step_runner& run) : run_(run) {}

  void run(std::vector<search_point> points, search_outcome& outcome, search_tally& tally) {
    std::vector<search_point> fresh;
    for (auto& point : points) {
      if (sizes_.count(point) || std::find(fresh.begin(), fresh.end(), point) != fresh.end()) continue;
      fresh.push_back(std::move(point));
    }
    if (fresh.empty()) return;
    const auto sizes = run_(fresh);
    ++outcome.steps;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      // A result list shorter than the step counts the missing points as failed. Failures are
      // stored too, so a failed point is not run again.
      const std::optional<std::uint64_t> size = i < sizes.size() ? sizes[i] : std::nullopt;
      sizes_[fresh[i]] = size;
      tally.offer(fresh[i], size);
      outcome.tried.push_back(fresh[i]);
    }
  }

  bool tried(const search_point& point) const { return sizes_.count(point) != 0; }

  void know(const known_point& point, search_outcome& outcome, search_tally& tally) {
    if (tried(point.first)) return;
    sizes_[point.first] = point.second;
    tally.offer(point.first, point.second);
    outcome.tried.push_back(point.first);
  }

 private:
  const step_runner& run_;
  std::map<search_point, std::optional<std::uint64_t>> sizes_;
};

void finish(search_outcome& outcome, const search_tally& tally) {
  outcome.best = tally.best();
  outcome.size = tally.size();
}

}  // namespace

bool search_tally::offer(const search_point& point, std::optional<std::uint64_t> size) {
  if (!size || (best_ && *size >= size_)) return false;
  best_ = point;
  size_ = *size;
  return true;
}

search_outcome coarse_to_fine(int low, int high, const std::vector<int>& coarse, const step_runner& run,
                              const std::vector<known_point>& known) {
  search_outcome outcome;
  search_tally tally;
  memo sizes(run);
  for (const auto& point : known) sizes.know(point, outcome, tally);
  std::vector<search_point> first;
  for (int value : coarse) {
    if (value >= low && value <= high) first.push_back({value});
  }
  // With no coarse value in the range and no known point to start from, low gives the search its
  // first point.
  if (first.empty() && !tally.best()) first.push_back({low});
  sizes.run(first, outcome, tally);
  while (tally.best()) {
    const int best = (*tally.best())[0];
    // The nearest tried values on each side; the range's ends count as tried beyond it.
    int left = low - 1;
    int right = high + 1;
    // Failed points are in tried as well, so they also bound the gaps.
    for (const auto& point : outcome.tried) {
      if (point[0] < best) left = std::max(left, point[0]);
      if (point[0] > best) right = std::min(right, point[0]);
    }
    std::vector<search_point> step;
    // With low 5, best 32 and 64 the nearest value tried above, left is 4 and the step is 18 and
    // 48. A gap of 1 has no integer inside; from 2 on, the middle lies strictly between two tried
    // values, so each pass tries something new and the loop ends.
    if (best - left >= 2) step.push_back({left + (best - left) / 2});
    if (right - best >= 2) step.push_back({best + (right - best + 1) / 2});
    if (step.empty()) break;
    sizes.run(step, outcome, tally);
  }
  finish(outcome, tally);
  return outcome;
}

search_outcome coordinate_descent(const search_point& start, const std::vector<coordinate_range>& ranges,
                                  const std::function<bool(const search_point&)>& allowed, const step_runner& run) {
  search_outcome outcome;
  search_tally tally;
  memo sizes(run);
  // The start runs as given: neither ranges nor allowed is applied to it.
  sizes.run({start}, outcome, tally);
  while (tally.best()) {
    const search_point centre = *tally.best();
    std::vector<search_point> neighbours;
    for (std::size_t axis = 0; axis < centre.size() && axis < ranges.size(); ++axis) {
      for (int step : {-1, 1}) {
        search_point next = centre;
        next[axis] += step;
        if (next[axis] < ranges[axis].low || next[axis] > ranges[axis].high) continue;
        if (allowed && !allowed(next)) continue;
        // The centre is the smallest size so far, so a neighbour already tried cannot beat it.
        if (!sizes.tried(next)) neighbours.push_back(next);
      }
    }
    if (neighbours.empty()) break;
    sizes.run(neighbours, outcome, tally);
    if (*tally.best() == centre) break;  // no neighbour was strictly smaller
  }
  finish(outcome, tally);
  return outcome;
}

}  // namespace qm
