/*
 * Checks the reading of size texts and the estimate of a run's memory from its method switches and
 * the size of its data. The estimate is held between a measured peak and a loose upper limit, then
 * tested with far more data than the dictionary holds.
 */
#include "sevenzip/memory_estimate.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

constexpr std::uint64_t one_mib = 1024 * 1024;

TEST(SizeText, ReadsTheArchiversUnits) {
  EXPECT_EQ(parse_size_text("512m"), 512 * one_mib);
  EXPECT_EQ(parse_size_text("64k"), 64u * 1024);
  EXPECT_EQ(parse_size_text("900000b"), 900000u);
  EXPECT_EQ(parse_size_text("3G"), 3 * 1024 * one_mib);
  // A small bare number is a power of two, so "24" means 16 MiB, while the large one below is
  // taken as bytes. The last text overflows 64 bits and must be refused, not wrapped.
  EXPECT_EQ(parse_size_text("24"), std::uint64_t{1} << 24);
  EXPECT_EQ(parse_size_text("4294967295"), 4294967295u);
  EXPECT_FALSE(parse_size_text("m").has_value());
  EXPECT_FALSE(parse_size_text("12q").has_value());
  EXPECT_FALSE(parse_size_text("99999999999999999999g").has_value());
}

// Peak sizes measured with /usr/bin/time -v on 7-Zip 26.02 (-mx=9 -mmt=off): the estimate must
// not be below them, nor wildly above.
TEST(RunMemory, BoundsMeasuredPeaks) {
  struct row {
    std::vector<std::string> args;
    std::uint64_t data, measured;
  };
  const std::uint64_t data = 20000000;
  const row rows[] = {
      {{"-m0=lzma2:d512m:mc4294967295"}, data, 247380 * 1024ull},
      {{"-m0=lzma:lc3:lp0:pb2:fb5:d512m"}, data, 247256 * 1024ull},
      {{"-m0=ppmd:o8:mem2048m"}, data, 494228 * 1024ull},
      {{"-m0=bzip2:pass15:d900000b"}, data, 16680 * 1024ull},
      {{"-m0=deflate:pass15:fb258"}, data, 6924 * 1024ull},
      {{"-m0=bcj2", "-m1=lzma2:d512m", "-m2=lzma:lc0:lp2:d512m", "-m3=lzma:lc0:lp2:d512m", "-mb0:1"},
       data,
       387648 * 1024ull},
      {{"-m0=lzma2:d512m:mc4294967295"}, 3000, 7276 * 1024ull},
      {{"-m0=ppmd:o8:mem2048m"}, 303076, 11244 * 1024ull},
  };
  // The 32 MiB on top leave room for small runs. With 3000 bytes of data the limit is 3 * 7276 KiB
  // + 32 MiB, about 53 MiB, so an estimate that counted the whole 512 MiB dictionary would fail:
  // the data size has to cap it.
  for (const row& r : rows) {
    const std::uint64_t estimate = estimate_run_memory(r.args, r.data);
    EXPECT_GE(estimate, r.measured) << r.args[0];
    EXPECT_LE(estimate, r.measured * 3 + 32 * one_mib) << r.args[0];
  }
}

TEST(RunMemory, TheDictionaryCapsTheEstimate) {
  // With 1 TiB of data the dictionary is the smaller of the two and must set the estimate.
  const std::uint64_t huge = std::uint64_t{1} << 40;
  EXPECT_LT(estimate_run_memory({"-m0=lzma2:d64m"}, huge), 1024 * one_mib);
  EXPECT_GT(estimate_run_memory({"-m0=lzma2:d1536m"}, huge), 16 * 1024 * one_mib);
}

}  // namespace
}  // namespace qm
