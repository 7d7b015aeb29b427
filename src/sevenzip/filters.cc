/*
 * Finds a filter's table row by id and spells a filter choice for method switches, trial labels
 * and group headers, adding the distance only where the row takes one.
 */
#include "sevenzip/filters.h"

namespace qm {

const filter_row* find_filter(std::uint8_t id) {
  for (const filter_row& row : filter_table) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

std::string filter_choice::method() const {
  const filter_row* found = row();
  // An id without a row gives an empty text, so coder_switches tests none() before it asks for the
  // filter's method.
  if (found == nullptr) return {};
  if (found->takes_distance) return std::string(found->method) + ":" + std::to_string(distance);
  return found->method;
}

std::string filter_choice::label() const {
  const filter_row* found = row();
  if (found == nullptr) return "No Filter";
  if (found->takes_distance) return std::string(found->name) + " " + std::to_string(distance);
  return found->name;
}

std::string filter_choice::header_name() const {
  const filter_row* found = row();
  if (found == nullptr) return "None";
  if (found->takes_distance) return std::string(found->name) + ":" + std::to_string(distance);
  return found->name;
}

}  // namespace qm
