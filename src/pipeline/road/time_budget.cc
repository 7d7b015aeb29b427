/*
 * Works out how much of a time budget to hold back for the finish, and puts budgets and remaining
 * time into words.
 */
#include "pipeline/road/time_budget.h"

#include <algorithm>

#include "base/text_format.h"

namespace qm {
namespace {

using std::chrono::duration_cast;
using std::chrono::steady_clock;

// Time overrun counts as zero; 754 seconds give 0:12:34.
std::string hours_minutes_seconds(std::chrono::seconds time) {
  const auto count = std::max<std::int64_t>(time.count(), 0);
  return format_text("%lld:%02lld:%02lld", static_cast<long long>(count / 3600),
                     static_cast<long long>(count / 60 % 60), static_cast<long long>(count % 60));
}

}  // namespace

steady_clock::duration finish_reserve(steady_clock::duration input_time, bool extracted, std::uint64_t data_bytes,
                                      steady_clock::duration ppmd_making) {
  constexpr double folder_read_bytes_per_second = 50e6;
  const steady_clock::duration reading =
      extracted ? input_time
                : duration_cast<steady_clock::duration>(
                      std::chrono::duration<double>(static_cast<double>(data_bytes) / folder_read_bytes_per_second));
  // For a folder of 500 MB and 8 s of PPMd making, reading is 10 s and decoding 10 s, so the
  // reserve is 20 + 0.5 + 10 = 30.5 s.
  const steady_clock::duration decoding = ppmd_making + ppmd_making / 4;
  return std::max<steady_clock::duration>(2 * reading + std::chrono::milliseconds(500) + decoding,
                                          std::chrono::seconds(1));
}

std::string countdown_text(const time_budget& budget) {
  // Rounded up, so that 0:00:00 appears only once no time is left.
  const auto left = std::chrono::ceil<std::chrono::seconds>(budget.left());
  return hours_minutes_seconds(left) + " of the time budget left";
}

std::string budget_text(std::chrono::seconds length) {
  const auto count = length.count();
  std::string text;
  if (count >= 3600) text += std::to_string(count / 3600) + "h";
  if (count % 3600 >= 60) text += std::to_string(count % 3600 / 60) + "m";
  // Zero parts are left out, so 3605 gives "1h5s"; the empty check makes a zero length "0s".
  if (count % 60 != 0 || text.empty()) text += std::to_string(count % 60) + "s";
  return text;
}

}  // namespace qm
