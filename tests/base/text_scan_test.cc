/*
 * Checks two text helpers on literal strings, with the edges of their ranges.
 */
#include "base/text_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace qm {
namespace {

// Text that is not wholly a number gives no value, never zero or the digits read so far: "12k" is
// not 12. Leading zeros are allowed.
TEST(WholeNumber, IsDigitsAloneWithin64Bits) {
  struct row {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  for (const auto& [text, value] : {row{"0", 0}, row{"42", 42}, row{"007", 7}, row{"18446744073709551615", UINT64_MAX},
                                    row{"18446744073709551616", std::nullopt},  // one more than fits
                                    row{"", std::nullopt}, row{"-1", std::nullopt}, row{"+1", std::nullopt},
                                    row{" 1", std::nullopt}, row{"12k", std::nullopt}}) {
    EXPECT_EQ(whole_number(text), value) << '"' << text << '"';
  }
}

TEST(StartsWith, ComparesTheHeadOnly) {
  EXPECT_TRUE(starts_with("srun: error", "srun: "));
  // An empty head matches whatever the text is.
  EXPECT_TRUE(starts_with("abc", ""));
  EXPECT_FALSE(starts_with("sr", "srun"));
}

}  // namespace
}  // namespace qm
