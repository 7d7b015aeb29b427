#include "sevenzip/list_file.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

// The reader gives back every name the writer wrote, the ones it quoted too, in order.
TEST(ListFile, TheReaderGivesBackEveryNameTheWriterWrote) {
  testing::temp_folder folder;
  const std::filesystem::path list = folder / "a.lst";
  EXPECT_FALSE(read_list_items(list).has_value());
  const std::vector<std::string> names = {"plain", " both ", "\"quoted\"", "\"lead", "trail\"",
                                          "\ttab",  "sub/x", "\xEF\xBB\xBFmarked", "caf\xC3\xA9"};
  for (const auto& name : names) append_list_line(list, name);
  EXPECT_EQ(read_list_items(list), names);
  EXPECT_THROW(append_list_line(list, "two\nlines"), archive_error);
  EXPECT_EQ(read_list_items(list), names);
}

}  // namespace
}  // namespace qm
