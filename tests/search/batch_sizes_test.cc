#include "search/batch_sizes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qm {
namespace {

using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// What "l -slt" prints for a non-solid batch in which "missing.h" could not be read: the
// file is simply absent, an empty file has a packed size of 0.
constexpr const char* batch_listing = R"(
Listing archive: pack (qlmk batch).7z

--
Path = pack (qlmk batch).7z
Type = 7z
Physical Size = 412
Headers Size = 190
Method = PPMd:o6:mem2048m
Solid = -
Blocks = 3

----------
Path = empty
Size = 0
Packed Size = 0
Modified = 2026-12-13 02:43:48.1610117
Attributes = A -rw-r--r--
CRC = 
Encrypted = -
Method = 
Block = 

Path = a b.txt
Size = 12
Packed Size = 31
Attributes = A -rw-r--r--
Method = PPMd:o6:mem2048m
Block = 0

Path = include/big.h
Size = 5000000000
Packed Size = 4400000000
Method = PPMd:o6:mem2048m
Block = 1

Path = dir
Size = 0
Packed Size = 0
Folder = +
Attributes = D drwxr-xr-x

Path = garbled.h
Size = 100
Packed Size = 12x
Block = 2

Path = blank.h
Size = 100
Packed Size = 
Block = 

Path = shared.h
Size = 100
Packed Size = 0
Block = 2

Path = twice.h
Size = 10
Packed Size = 9

Path = twice.h
Size = 10
Packed Size = 8
)";

TEST(BatchSizes, EachFileGetsItsOwnPackedSizeOrNone) {
  const auto sizes = batch_packed_sizes(parse_technical_listing(batch_listing));
  // Zero bytes, blanks in the name and sizes beyond 4 GiB come through; a folder, a missing
  // file, a garbled or absent packed size, a file sharing a block and a name listed twice don't.
  EXPECT_THAT(sizes, UnorderedElementsAre(Pair("empty", 0u), Pair("a b.txt", 31u),
                                          Pair("include/big.h", 4'400'000'000u)));
  EXPECT_TRUE(batch_packed_sizes(parse_technical_listing("")).empty());
}

}  // namespace
}  // namespace qm
