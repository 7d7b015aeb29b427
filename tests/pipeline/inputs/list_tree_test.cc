/*
 * Checks that list_tree appends the paths below a folder, relative to it, with each folder after
 * its contents. The trees are real ones built in temporary folders, and since the order among
 * siblings is the file system's, the mixed tree is checked by relative positions.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "pipeline/inputs/list_tree.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

using testing::temp_folder;
using testing::write_file;

// Gives items.size() for an absent item, so a missing path shows up as an impossible position.
std::size_t position(const std::vector<std::string>& items, const std::string& item) {
  return static_cast<std::size_t>(std::find(items.begin(), items.end(), item) - items.begin());
}

TEST(ListTree, PutsEveryFolderRightAfterItsContents) {
  temp_folder top;
  write_file(top / "a.txt", "a");
  write_file(top / "d/x.bin", "x");
  write_file(top / "d/e/y", "y");
  write_file(top / "z.txt", "z");
  std::vector<std::string> items = {"earlier"};
  ASSERT_TRUE(list_tree(top.path(), items));
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0], "earlier");  // appended after what was there
  // The enumeration order of a folder is the platform's; within it, contents come first.
  const std::size_t d = position(items, "d"), e = position(items, "d/e");
  EXPECT_EQ(position(items, "d/e/y") + 1, e);
  EXPECT_LT(position(items, "d/x.bin"), d);
  EXPECT_LT(e, d);
  // The subtree of d is contiguous and ends with d.
  const std::size_t first_of_d = std::min(position(items, "d/x.bin"), position(items, "d/e/y"));
  // Four entries belong to d: x.bin, y, e and d itself. A distance of 3 from first to last leaves
  // no room for a foreign one.
  EXPECT_EQ(d - first_of_d, 3u);
}

TEST(ListTree, NestedChainListsDeepestFirst) {
  temp_folder top;
  std::filesystem::create_directories(top / "a/b/c");
  std::vector<std::string> items;
  ASSERT_TRUE(list_tree(top.path(), items));
  EXPECT_EQ(items, (std::vector<std::string>{"a/b/c", "a/b", "a"}));
}

TEST(ListTree, EmptyAndMissingFolders) {
  temp_folder top;
  std::vector<std::string> items;
  EXPECT_TRUE(list_tree(top.path(), items));
  EXPECT_TRUE(items.empty());
  // A missing folder is reported by the return value, unlike an empty one, and adds nothing.
  EXPECT_FALSE(list_tree(top / "missing", items));
  EXPECT_TRUE(items.empty());
}

TEST(ListTree, NeverFollowsSymbolicLinks) {
#ifdef _WIN32
  GTEST_SKIP() << "creating symbolic links needs a privilege on Windows";
#endif
  temp_folder outside, top;
  write_file(outside / "secret.txt", "s");
  std::filesystem::create_directory_symlink(outside.path(), top / "link");
  std::vector<std::string> items;
  ASSERT_TRUE(list_tree(top.path(), items));
  // The link is listed as an item, but nothing behind it.
  EXPECT_EQ(items, (std::vector<std::string>{"link"}));
}

}  // namespace
}  // namespace qm
