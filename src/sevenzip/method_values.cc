#include "sevenzip/method_values.h"

#include "base/text_scan.h"

namespace qm {

std::optional<std::uint64_t> method_size(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int shift = -1;  // bare digits: a power of two
  switch (text.back()) {
    case 'b':
    case 'B':
      shift = 0;
      break;
    case 'k':
    case 'K':
      shift = 10;
      break;
    case 'm':
    case 'M':
      shift = 20;
      break;
    case 'g':
    case 'G':
      shift = 30;
      break;
    default:
      break;
  }
  const auto number = whole_number(shift < 0 ? text : text.substr(0, text.size() - 1));
  if (!number) return std::nullopt;
  // Shifting a 64-bit value by 64 or more is undefined, so 63 is the largest bare number.
  if (shift < 0) return *number < 64 ? std::optional(std::uint64_t{1} << *number) : std::nullopt;
  // Tested before shifting, since the shift would drop high bits silently: with "g" the number may
  // reach 17179869183.
  if (*number > (UINT64_MAX >> shift)) return std::nullopt;
  return *number << shift;
}

bool takes_dictionary(std::string_view text) {
  const auto size = method_size(text);
  return size && *size <= largest_method_size;
}

std::uint64_t written_dictionary_floor(std::uint64_t bound) {
  std::uint64_t best = 1;
  for (std::uint64_t power = 1; power <= bound && power <= largest_method_size; power <<= 1) {
    best = power;
    if (power + power / 2 <= bound && power >= 2) best = power + power / 2;
  }
  return best;
}

std::uint64_t written_dictionary(std::uint64_t size) {
  for (std::uint64_t power = 1; power < largest_method_size; power <<= 1) {
    if (size <= power) return power;
    if (power >= 2 && size <= power + power / 2) return power + power / 2;
  }
  return largest_method_size;
}

std::string method_size_text(std::uint64_t size) {
  if (size >= (std::uint64_t{1} << 20) && size % (std::uint64_t{1} << 20) == 0) return std::to_string(size >> 20) + "m";
  if (size >= 1024 && size % 1024 == 0) return std::to_string(size >> 10) + "k";
  return std::to_string(size) + "b";
}

bool takes_ppmd_memory(std::string_view text) {
  const auto size = method_size(text);
  // "64k" is 65536 and just passes; "65537b" is large enough but no multiple of 4.
  return size && *size >= smallest_ppmd_memory && *size <= largest_method_size && *size % 4 == 0;
}

bool takes_match_cycles(std::string_view text) {
  const auto cycles = whole_number(text);
  return cycles && *cycles <= UINT32_MAX;
}

bool hash_chain_finder(std::string_view finder) { return finder.substr(0, 2) == "hc"; }

std::uint32_t own_match_cycles(std::string_view finder, int fast_bytes) {
  // Integer division: 5 fast bytes give 16 + 2 = 18 cycles, or 9 for a hash chain.
  const auto cycles = static_cast<std::uint32_t>(16 + fast_bytes / 2);
  return hash_chain_finder(finder) ? cycles / 2 : cycles;
}

}  // namespace qm
