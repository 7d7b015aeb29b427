#include "base/content_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

// A checkpoint's key is the fingerprint of a text that grows file by file: added piece by
// piece it must be the fingerprint of the whole, whatever the lengths (the hash takes short
// and long texts by different roads) and however often it is read on the way.
TEST(TextHasher, GivesTheFingerprintOfEverythingAddedSoFar) {
  const std::vector<std::vector<std::size_t>> cuts = {{}, {0}, {5}, {16, 1}, {100, 28, 112}, {240, 1}, {3, 1000, 5000}};
  for (const auto& lengths : cuts) {
    text_hasher hasher;
    std::string whole;
    EXPECT_EQ(hasher.digest(), text_hash(""));
    for (const std::size_t length : lengths) {
      std::string piece;
      for (std::size_t at = 0; at < length; ++at) piece += static_cast<char>('a' + (whole.size() + at) % 23);
      hasher.add(piece);
      whole += piece;
      EXPECT_EQ(hasher.digest(), text_hash(whole)) << whole.size();
    }
  }
  text_hasher one, other;
  one.add("a\tb\n");
  other.add("a\tc\n");
  EXPECT_NE(one.digest(), other.digest());
}

}  // namespace
}  // namespace qm
