#pragma once
// A closed range of whole numbers that a series of trials walks, and how far through the
// series a value stands (for the progress prefix).
namespace qm {

struct value_range {
  int first;
  int last;

  constexpr int count() const { return last - first + 1; }
  // The share of the range before the value: 0 for the first, (count - 1) / count for the last.
  constexpr double share_before(int value) const { return static_cast<double>(value - first) / count(); }
  // The share from the first value to this one: 0 for the first, 1 for the last; 0 when the
  // range holds a single value.
  constexpr double share_along(int value) const {
    return last == first ? 0.0 : static_cast<double>(value - first) / (last - first);
  }
};

}  // namespace qm
