/*
 * Checks that on Windows both slashes separate path parts, backslashes become slashes, and a
 * leading slash marks a switch.
 */
#include "platform/path_conventions.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(PathConventions, BothSlashesSeparateAndAnArgumentBeginningWithOneIsASwitch) {
  EXPECT_TRUE(is_path_separator('/'));
  EXPECT_TRUE(is_path_separator('\\'));
  EXPECT_EQ(with_slash_separators("sub\\deeper\\x.txt"), "sub/deeper/x.txt");
  EXPECT_FALSE(slash_may_begin_a_path());
}

}  // namespace
}  // namespace qm
