#pragma once
// The 7-Zip filters the search tries, one row each. The trials, the group headers, the
// switch parsing and the usage text all read this table: a new filter is one new row.
#include <bitset>
#include <cstdint>
#include <string>

#include "sevenzip/release.h"
#include "base/value_range.h"

namespace qm {

// The values a parameter record stores; they never change meaning.
enum filter_ids : std::uint8_t {
  filter_none = 0,
  filter_bcj2 = 1,
  filter_delta = 2,
  filter_bcj = 3,
  filter_arm64 = 4,
  filter_arm = 5,
  filter_armt = 6,
  filter_riscv = 7,
  filter_ia64 = 8,
  filter_ppc = 9,
  filter_sparc = 10,
};

struct filter_row {
  std::uint8_t id;
  const char* name;         // in labels, result lines, group headers and listings: "BCJ2"
  const char* method;       // the archiver's method name: "bcj2"
  bool colon_in_win_line;   // "-> BCJ2 - best: 900", but "-> BCJ - best 890"
  const char* skip_switch;  // the switch that leaves it out, without its "/"
  bool takes_distance;      // Delta: "delta:<n>", tried at every one of delta_distances
  archiver_release decoded_since;  // the oldest 7-Zip that decodes it (libarchive: see readers.h)
};

// In the order the filter trials run them; the usage text lists the executable filters
// by switch, then Delta. 7-Zip 16.02 (p7zip "7za" of the npm package 7zip-bin 5.2.0) was
// measured to decode every filter but ARM64 and RISCV behind every codec; the releases that
// added ARM64 (23.00) and RISCV (24.03) come from 7-Zip's history of changes.
inline constexpr filter_row filter_table[] = {
    {filter_bcj2, "BCJ2", "bcj2", true, "nobcj2", false, oldest_measured_release},
    {filter_bcj, "BCJ", "bcj", false, "nobcj1", false, oldest_measured_release},
    {filter_arm64, "ARM64", "arm64", true, "noarm64", false, 2300},
    {filter_arm, "ARM", "arm", true, "noarm", false, oldest_measured_release},
    {filter_armt, "ARMT", "armt", true, "noarmt", false, oldest_measured_release},
    {filter_riscv, "RISCV", "riscv", true, "noriscv", false, 2403},
    {filter_ia64, "IA64", "ia64", true, "noia64", false, oldest_measured_release},
    {filter_ppc, "PPC", "ppc", true, "noppc", false, oldest_measured_release},
    {filter_sparc, "SPARC", "sparc", true, "nosparc", false, oldest_measured_release},
    {filter_delta, "Delta", "delta", false, "nodelta", true, oldest_measured_release},
};

// Delta's distances in bytes, in the order they are tried.
inline constexpr value_range delta_distances{2, 32};

// The row of a filter id; nullptr for filter_none and for ids no row has.
const filter_row* find_filter(std::uint8_t id);

// The filters a run leaves out, by id.
using filter_set = std::bitset<256>;

// One filter of a method chain, with its distance when it takes one.
struct filter_choice {
  std::uint8_t id = filter_none;
  std::uint8_t distance = 0;

  const filter_row* row() const { return find_filter(id); }
  bool none() const { return row() == nullptr; }
  // The method text: "bcj2", "delta:5"; empty for none.
  std::string method() const;
  // In trial labels: "BCJ2", "Delta 5".
  std::string label() const;
  // In group headers: "BCJ2", "Delta:5", "None".
  std::string header_name() const;
  friend bool operator==(const filter_choice&, const filter_choice&) = default;
};

}  // namespace qm
