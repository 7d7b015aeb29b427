// The first blocks: one per group, beginning with its first file's own method.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembly/blocks/block_stage_fixture.h"

namespace qm::testing {
namespace {

// A block begins with its first file's own method, which the group was made from, not with
// what the group pass re-tuned in the entry: a run that goes on from a checkpoint does not
// re-tune the groups it takes from there, and must make the same archive.
TEST_F(block_stage_test, ABlockBeginsWithItsFirstFilesOwnMethod) {
  group_entry& entry = add_group(record_of(filter_delta, 2, codec_lzma, 4, 2, 0), {"a.wav", "b.wav"});
  const std::vector<file_decision> decisions = {
      decided("b.wav", record_of(filter_delta, 2, codec_lzma2, 1, 1, 1)),
      decided("a.wav", record_of(filter_delta, 2, codec_lzma2, 0, 1, 1))};
  std::vector<block> blocks = blocks_from_groups(table, decisions, 2);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].chain.switches(settings),
            (std::vector<std::string>{"-m0=delta:2", "-m1=lzma2:lc0:lp1:pb1:fb64:d512m:mc4294967295"}));
  EXPECT_EQ(blocks[0].entry.members, entry.members);
  EXPECT_EQ(blocks[0].entry.list_number, 2u);
}

}  // namespace
}  // namespace qm::testing
