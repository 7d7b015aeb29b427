#include "platform/file_utils.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/errors.h"
#include "helpers/temp_folder.h"
#include "platform/file_stream.h"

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

// An archive's read-only files and folders, as extraction leaves them in the work folder
// (a read-only file can be neither removed on Windows nor left behind).
TEST(RemoveTree, RemovesReadOnlyFilesAndFolders) {
  namespace fs = std::filesystem;
  temp_folder folder;
  const fs::path tree = folder / "tree";
  write_file(tree / "locked/inner/file", "read-only\n");
  write_file(tree / "plain", "writable\n");
  for (const fs::path& path : {tree / "locked/inner/file", tree / "locked/inner", tree / "locked"}) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  }
  std::error_code error;
  EXPECT_TRUE(remove_tree(tree, error)) << error.message();
  EXPECT_FALSE(fs::exists(tree));
  write_file(folder / "alone", "a read-only file by itself\n");
  fs::permissions(folder / "alone", fs::perms::owner_read, fs::perm_options::replace);
  EXPECT_TRUE(remove_tree(folder / "alone", error)) << error.message();
  EXPECT_FALSE(fs::exists(folder / "alone"));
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
