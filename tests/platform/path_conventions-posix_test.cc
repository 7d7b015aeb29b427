#include "platform/path_conventions.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Here "\" is a character like any other in a name.
TEST(PathConventions, OnlyTheSlashSeparatesAndAnArgumentMayBeginWithIt) {
  EXPECT_TRUE(is_path_separator('/'));
  EXPECT_FALSE(is_path_separator('\\'));
  EXPECT_EQ(with_slash_separators("sub/back\\slash"), "sub/back\\slash");
  EXPECT_TRUE(slash_may_begin_a_path());
}

}  // namespace
}  // namespace qm
