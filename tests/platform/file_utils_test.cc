#include "platform/file_utils.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/errors.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

using testing::read_file;
using testing::temp_folder;
using testing::write_file;

TEST(MeasureSize, GivesFullSixtyFourBitLengths) {
  temp_folder folder;
  write_file(folder / "empty", "");
  EXPECT_EQ(measure_size(folder / "empty"), 0u);
  // A sparse file past 4 GiB: the length must not wrap at 32 bits.
  const std::uint64_t big = (std::uint64_t{1} << 32) + 12345;
  { std::ofstream file(folder / "sparse", std::ios::binary); }
  std::filesystem::resize_file(folder / "sparse", big);
  EXPECT_EQ(measure_size(folder / "sparse"), big);
}

TEST(MeasureSize, MissingFileIsTheSizeFailure) {
  temp_folder folder;
  EXPECT_FALSE(try_measure_size(folder / "missing").has_value());
  try {
    measure_size(folder / "missing");
    FAIL() << "no failure";
  } catch (const fatal_error& error) {
    EXPECT_EQ(std::string(error.what()), "GENERAL FAILURE: Could not get file size!\n");
  }
}

TEST(RenameReplacing, ReplacesTheDestinationAndIgnoresAMissingSource) {
  temp_folder folder;
  write_file(folder / "a", "new");
  write_file(folder / "b", "old");
  EXPECT_TRUE(rename_replacing(folder / "a", folder / "b"));
  EXPECT_EQ(read_file(folder / "b"), "new");
  EXPECT_FALSE(rename_replacing(folder / "a", folder / "b"));
  EXPECT_EQ(read_file(folder / "b"), "new");
  // A folder bearing the name is never replaced.
  std::filesystem::create_directory(folder / "folder");
  EXPECT_FALSE(rename_replacing(folder / "b", folder / "folder"));
  EXPECT_EQ(read_file(folder / "b"), "new");
}

}  // namespace
}  // namespace qm
