// The filters in front of a joined block, chosen from its members' own through the scripted
// runner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembly/blocks/block_chain.h"
#include "assembly/blocks/block_filters.h"
#include "assembly/blocks/block_stage_fixture.h"

namespace qm::testing {
namespace {

// The filters in front of a block that holds programs of several architectures come from its
// members' own methods: each round leaves each one out and adds each other one, and a block
// takes only a strictly smaller chain. /fast stops after one round.
TEST_F(block_stage_test, TheFiltersOfAJoinedBlockAreChosenFromItsMembersOwn) {
  const auto has_filter = [](const run_request& request, const std::string& id) {
    for (const auto& arg : request.args) {
      if (arg.size() > 4 && arg.rfind("-m", 0) == 0 && arg.substr(arg.find('=') + 1) == id) return true;
    }
    return false;
  };
  for (const bool fast_level : {false, true}) {
    SCOPED_TRACE(fast_level);
    settings.level = level_of(fast_level ? level_id::fast : level_id::full);
    table = {};
    add_group(record_of(filter_arm, 0, codec_lzma, 0, 2, 2), {"arm/libz.so", "ppc/libz.so", "riscv/libz.so"});
    add_group(record_of(filter_arm, 0, codec_lzma, 0, 2, 2), {"armel/libz.so"});  // one filter: not looked at
    cost = [&](const run_request& request) -> sizes {
      std::uint64_t size = group_of(request) == 3 ? 1000 : 5000;
      if (has_filter(request, "riscv")) size -= 10;
      if (has_filter(request, "ppc")) size -= 5;
      if (has_filter(request, "arm")) size += 20;
      return size;
    };
    const std::vector<file_decision> decisions = {
        decided("arm/libz.so", record_of(filter_arm, 0, codec_lzma, 0, 2, 2)),
        decided("ppc/libz.so", record_of(filter_ppc, 0, codec_lzma, 0, 2, 2)),
        decided("riscv/libz.so", record_of(filter_riscv, 0, codec_lzma, 0, 2, 2)),
        decided("armel/libz.so", record_of(filter_arm, 0, codec_lzma, 0, 2, 2))};
    std::vector<block> blocks = make_blocks();
    archive_context& context = steps_context();
    ASSERT_TRUE(measure_blocks(context, blocks));
    const std::size_t from = runner.requests().size();
    block_budget budget = block_budget::unbounded();
    EXPECT_EQ(choose_block_filters(context, blocks, decisions, budget), 1u);
    for (std::size_t i = from; i < runner.requests().size(); ++i) EXPECT_EQ(group_of(runner.requests()[i]), 3u);
    // ARM out (1000), then PPC (995) and RISCV (990) added to none, then PPC behind RISCV.
    EXPECT_EQ(blocks[0].size, fast_level ? 1000u : 985u);
    EXPECT_EQ(filters_of(blocks[0].chain),
              fast_level ? std::vector<filter_choice>{}
                         : (std::vector<filter_choice>{{filter_riscv, 0}, {filter_ppc, 0}}));
    EXPECT_EQ(blocks[1].size, 5020u);
    remove_block_lists(paths, blocks);
  }
}

}  // namespace
}  // namespace qm::testing
