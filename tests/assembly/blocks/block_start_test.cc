// The first blocks: one per group, beginning with its first file's own method.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembly/blocks/block_stage_fixture.h"

namespace qm::testing {
namespace {

// A block begins with the chain the group pass kept for its group (also one a checkpoint's line
// gave back), or else with the group's record: its first file's own method, which the group was
// made from.
TEST_F(block_stage_test, ABlockBeginsWithItsGroupsKeptChainOrItsFirstFilesOwnMethod) {
  group_entry& kept = add_group(record_of(filter_delta, 2, codec_lzma, 4, 2, 0), {"a.wav", "b.wav"});
  kept.tuned_chain = method_chain{{filter_delta, 2}, codec_method::ppmd(6), {}};
  group_entry& own = add_group(record_of(filter_delta, 2, codec_lzma2, 0, 1, 1), {"c.wav"});
  std::vector<block> blocks = blocks_from_groups(table, 3);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].chain.switches(settings), (std::vector<std::string>{"-m0=delta:2", "-m1=ppmd:o6:mem2048m"}));
  EXPECT_EQ(blocks[1].chain.switches(settings),
            (std::vector<std::string>{"-m0=delta:2", "-m1=lzma2:lc0:lp1:pb1:fb64:d512m:mc4294967295"}));
  EXPECT_EQ(blocks[0].entry.members, kept.members);
  EXPECT_EQ(blocks[1].entry.members, own.members);
  EXPECT_EQ(blocks[0].entry.list_number, 3u);
  EXPECT_EQ(blocks[1].entry.list_number, 4u);
}

}  // namespace
}  // namespace qm::testing
