/*
 * Checks the LZMA starting point that suggested_lzma_start derives from a filter choice, first
 * against a table of expected values, then over the whole filter table for values outside the
 * allowed ranges. An empty result means that the filter suggests no start.
 */
#include "search/lzma_start.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

std::string text_of(const std::optional<lzma_parameters>& slot) {
  if (!slot) return "none";
  return "lc" + std::to_string(slot->lc) + " lp" + std::to_string(slot->lp) + " pb" + std::to_string(slot->pb);
}

TEST(LzmaStart, TheFiltersAlignmentGivesLpAndPbAndDeltaGivesLcZero) {
  struct row {
    filter_choice filter;
    const char* start;
  };
  // Delta 4 gives lp and pb 2 because 4 is 2 to the power 2; 32 would give 5 and is held at 4,
  // while 3 and 6 are no powers of two and give 0. ARM's four-byte instructions also give lp 2, so
  // lc drops from 3 to 2 to keep the sum at 4.
  const row rows[] = {
      // Samples and table rows: lp and pb from a power-of-two distance, lc0 at every distance.
      {{filter_delta, 1}, "lc0 lp0 pb0"},
      {{filter_delta, 2}, "lc0 lp1 pb1"},
      {{filter_delta, 3}, "lc0 lp0 pb0"},
      {{filter_delta, 4}, "lc0 lp2 pb2"},
      {{filter_delta, 6}, "lc0 lp0 pb0"},
      {{filter_delta, 16}, "lc0 lp4 pb4"},
      {{filter_delta, 32}, "lc0 lp4 pb4"},  // beyond the grid's 4
      // Programs: the instruction width; lc as the default's where lc + lp stays within 4.
      {{filter_arm64, 0}, "lc2 lp2 pb2"},
      {{filter_arm, 0}, "lc2 lp2 pb2"},
      {{filter_ppc, 0}, "lc2 lp2 pb2"},
      {{filter_sparc, 0}, "lc2 lp2 pb2"},
      {{filter_armt, 0}, "lc3 lp1 pb1"},
      {{filter_riscv, 0}, "lc3 lp1 pb1"},
      {{filter_ia64, 0}, "lc0 lp4 pb4"},
      // Nothing known beyond the defaults.
      {{filter_bcj, 0}, "none"},
      {{filter_bcj2, 0}, "none"},
      {{filter_none, 0}, "none"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(text_of(suggested_lzma_start(r.filter)), r.start) << r.filter.header_name();
  }
}

TEST(LzmaStart, EverySuggestionLiesInBothGridsAndWithinLibarchivesLimit) {
  for (const filter_row& row : filter_table) {
    // A filter without a distance passes through the loop once, with distance 0.
    const int last = row.takes_distance ? delta_distances.last : 0;
    for (int distance = row.takes_distance ? delta_distances.first : 0; distance <= last; ++distance) {
      const filter_choice filter{row.id, static_cast<std::uint8_t>(distance)};
      const auto slot = suggested_lzma_start(filter);
      if (!slot) continue;
      // Both grids are asked because LZMA2 limits lc + lp to 4 and LZMA does not.
      EXPECT_TRUE(in_lzma_grid(codec_lzma2, *slot)) << filter.header_name();
      EXPECT_TRUE(in_lzma_grid(codec_lzma, *slot)) << filter.header_name();
      EXPECT_LE(slot->lc + slot->lp, libarchive_3_6_max_lc_lp) << filter.header_name();
    }
  }
}

}  // namespace
}  // namespace qm
