#pragma once
// Which times of its entries a 7z archive stores.

namespace qm {

// The defaults are 7-Zip's own: modification times only.
struct stored_times {
  bool modified = true;
  bool created = false;
  bool accessed = false;
  bool operator==(const stored_times&) const = default;
};

}  // namespace qm
