#pragma once
// Which times and attributes of its entries a 7z archive stores.

namespace qm {

// The defaults are 7-Zip's own: modification times and attributes.
struct stored_fields {
  bool modified = true;
  bool created = false;
  bool accessed = false;
  bool attributes = true;
  bool operator==(const stored_fields&) const = default;
};

}  // namespace qm
