/*
 * Checks how a sample of a large input is chosen and written: sample_ranges picks the byte ranges,
 * write_sample copies them out of the files as if these were one long run of bytes, and
 * sample_folder owns the folder for such files.
 */
#include "search/sampling.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

using ::testing::ElementsAre;
using namespace qm::testing;

TEST(Sampling, PiecesAreEvenlySpacedFromTheStartToTheEnd) {
  EXPECT_THAT(sample_ranges(1000, 4000, 100), ElementsAre(byte_range{0, 1000}));  // fits: the whole
  EXPECT_TRUE(sample_ranges(0, 4000, 100).empty());
  // A budget of 400 in pieces of 100 gives four pieces. The last must start at 10000 - 100 = 9900,
  // so the step is 9900 / 3 = 3300.
  EXPECT_THAT(sample_ranges(10000, 400, 100),
              ElementsAre(byte_range{0, 100}, byte_range{3300, 100}, byte_range{6600, 100}, byte_range{9900, 100}));
  // Sizes near 2^64 do not overflow, and the last piece still ends at the end.
  const std::uint64_t huge = ~std::uint64_t{0} - 5;
  // With offsets this large, multiplying by the piece's index before dividing by 7 would wrap
  // around in 64 bits.
  const auto ranges = sample_ranges(huge, 8 << 20, 1 << 20);
  ASSERT_EQ(ranges.size(), 8u);
  EXPECT_EQ(ranges.front().offset, 0u);
  EXPECT_EQ(ranges.back().offset + ranges.back().length, huge);
  for (std::size_t i = 1; i < ranges.size(); ++i) EXPECT_GT(ranges[i].offset, ranges[i - 1].offset + (1u << 20));
}

TEST(Sampling, ASampleReadsAcrossFilesInOrder) {
  temp_folder folder;
  write_file(folder / "a", "0123456789");
  write_file(folder / "empty", "");
  write_file(folder / "b", "abcdefghij");
  // The joined data is 20 bytes long. Range {8, 4} takes "89" from a, nothing from the empty file
  // and "ab" from b; {15, 5} is "fghij".
  ASSERT_TRUE(write_sample({folder / "a", folder / "empty", folder / "b"},
                           {{0, 2}, {8, 4}, {15, 5}}, folder / "sample"));
  EXPECT_EQ(read_file(folder / "sample"), "0189abfghij");
  // Past the end of the data, or a file that is gone: no sample.
  EXPECT_FALSE(write_sample({folder / "a"}, {{8, 4}}, folder / "sample"));
  EXPECT_FALSE(write_sample({folder / "gone"}, {{0, 1}}, folder / "sample"));
}

TEST(Sampling, TheSampleFolderIsMadeNewAndAnExistingOneIsNeverTouched) {
  temp_folder temp;
  const archive_paths paths(path_text(temp / "in"));
  {
    // The inner block ends this object's life, and its destructor removes the folder together with
    // the file in it.
    sample_folder folder(paths);
    EXPECT_EQ(folder.path(), temp / "in (qlmk fast)");
    write_file(folder.path() / "batch-1.lst", "a\n");
  }
  EXPECT_FALSE(std::filesystem::exists(temp / "in (qlmk fast)")) << "removed on the way out";

  write_file(temp / "in (qlmk fast)" / "mine.txt", "the user's\n");
  // A constructor that throws leaves no object to destroy, so the removal in the destructor cannot
  // reach the user's file.
  EXPECT_THROW(sample_folder{paths}, archive_error);
  EXPECT_EQ(read_file(temp / "in (qlmk fast)" / "mine.txt"), "the user's\n");
}

}  // namespace
}  // namespace qm
