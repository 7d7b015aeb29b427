/*
 * Checks the file helpers against real files in a temporary folder: measuring a length, opening a
 * C stream by path and renaming over an existing file. Each test builds its own temp_folder, and
 * the cases cover success as well as the way failure is reported: an empty optional, a
 * fatal_error, a null stream or false.
 */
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
  // resize_file needs an existing file, hence the stream opened and closed just above. The length
  // becomes 4294979641, which cut to 32 bits would read 12345.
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

// A name outside any code page, appended to twice: the second opening keeps the first text.
TEST(OpenFileStream, OpensAnyNameAndAppends) {
  temp_folder folder;
  const std::filesystem::path file = folder.path() / std::filesystem::path(u8"Ελληνικά 日本語.txt");
  for (const std::string text : {"one\n", "two\n"}) {
    std::FILE* stream = open_file_stream(file, "ab");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), stream), text.size());
    EXPECT_EQ(std::fclose(stream), 0);
  }
  EXPECT_EQ(read_file(file), "one\ntwo\n");
  // Append mode creates a missing file but not its missing parent folder, so the opening fails.
  EXPECT_EQ(open_file_stream(folder / "missing" / "file", "ab"), nullptr);
}

TEST(RenameReplacing, ReplacesTheDestinationAndIgnoresAMissingSource) {
  temp_folder folder;
  write_file(folder / "a", "new");
  write_file(folder / "b", "old");
  EXPECT_TRUE(rename_replacing(folder / "a", folder / "b"));
  EXPECT_EQ(read_file(folder / "b"), "new");
  // The first rename used up "a", so this one has no source and must leave "b" alone.
  EXPECT_FALSE(rename_replacing(folder / "a", folder / "b"));
  EXPECT_EQ(read_file(folder / "b"), "new");
  // A folder bearing the name is never replaced.
  std::filesystem::create_directory(folder / "folder");
  EXPECT_FALSE(rename_replacing(folder / "b", folder / "folder"));
  EXPECT_EQ(read_file(folder / "b"), "new");
}

}  // namespace
}  // namespace qm
