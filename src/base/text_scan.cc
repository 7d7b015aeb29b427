#include "base/text_scan.h"

#include <charconv>

namespace qm {

bool starts_with(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

std::optional<std::uint64_t> whole_number(std::string_view text) {
  // from_chars alone takes a leading "-" and stops quietly at the first non-digit.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || stop != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace qm
