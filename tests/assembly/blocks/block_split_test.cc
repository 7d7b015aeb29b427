// The splitting of a file far from its block's method through the scripted runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "assembly/blocks/block_split.h"
#include "assembly/blocks/block_stage_fixture.h"

namespace qm::testing {
namespace {

// A file whose own method has another filter than its block's is tried alone; it leaves the
// block only when the rest and the file alone are strictly smaller than the block. A file
// whose own method is the block's is never tried.
TEST_F(block_stage_test, AFileFarFromItsBlocksMethodIsSplitOffOnlyWhenSmaller) {
  // b.wav alone, one archive's fixed cost, whether it is split off. Each block counts less the
  // fixed cost: 400 + 620 alone is more than the block's 1000, but in one archive 960 is less.
  const std::tuple<std::uint64_t, std::uint64_t, bool> rows[] = {
      {500, 0, true}, {600, 0, false}, {620, 60, true}, {680, 60, false}};
  for (const auto& [alone, archive_cost, split] : rows) {
    SCOPED_TRACE(std::to_string(alone) + " " + std::to_string(archive_cost));
    table = {};
    add_group(record_of(filter_none, 0, codec_lzma2, 3, 0, 2), {"a.txt", "b.wav", "c.txt"});
    const std::size_t from = runner.requests().size();
    cost = [&](const run_request& request) -> sizes {
      switch (group_of(request)) {
        case 2:
          return 1000;  // the block
        case 3:
          return 400;  // the rest
        default:
          return alone;  // b.wav alone, behind Delta
      }
    };
    std::vector<block> blocks = blocks_from_groups(table, 2);
    write_block_lists(paths, blocks);
    archive_context& context = steps_context();
    ASSERT_TRUE(measure_blocks(context, blocks));
    block_lists lists{3, {}};
    const std::vector<file_decision> decisions = {
        decided("a.txt", record_of(filter_none, 0, codec_lzma2, 3, 0, 2)),
        decided("b.wav", record_of(filter_delta, 2, codec_lzma2, 0, 1, 1)),
        decided("c.txt", record_of(filter_none, 0, codec_lzma, 4, 0, 2))};
    block_budget budget = block_budget::unbounded();
    const std::size_t printed = capture.out().size();
    EXPECT_EQ(split_blocks(context, blocks, decisions, lists, budget, archive_cost), split ? 1u : 0u);
    EXPECT_EQ(runner.requests().size() - from, 3u);  // the block, then the rest and b.wav alone
    EXPECT_NE(capture.out().find(format_text("Split: b.wav - alone %d + the rest %d, together %d bytes in the archive",
                                             static_cast<int>(alone - archive_cost),
                                             static_cast<int>(400 - archive_cost),
                                             static_cast<int>(1000 - archive_cost)),
                                 printed),
              std::string::npos)
        << capture.out().substr(printed);
    if (split) {
      ASSERT_EQ(blocks.size(), 2u);
      EXPECT_EQ(blocks[0].entry.members, (std::vector<std::string>{"a.txt", "c.txt"}));
      EXPECT_EQ(blocks[0].size, 400u);
      EXPECT_EQ(blocks[1].entry.members, std::vector<std::string>{"b.wav"});
      // The rest and b.wav alone run side by side, in either order.
      const auto requests = runner.requests();
      const auto alone_run = std::find_if(requests.begin() + static_cast<std::ptrdiff_t>(from), requests.end(),
                                          [](const run_request& request) { return group_of(request) != 2 && group_of(request) != 3; });
      ASSERT_NE(alone_run, requests.end());
      EXPECT_EQ(argument_with(*alone_run, "-m0="), "-m0=delta:2");
    } else {
      ASSERT_EQ(blocks.size(), 1u);
      EXPECT_EQ(blocks[0].size, 1000u);
    }
    remove_written_lists(paths, lists);
  }
}

// /fast tries no split: the file that would pay alone stays in its block, and nothing runs.
TEST_F(block_stage_test, FastTriesNoSplit) {
  settings.level = level_of(level_id::fast);
  add_group(record_of(filter_none, 0, codec_lzma2, 3, 0, 2), {"a.txt", "b.wav"});
  cost = [](const run_request& request) -> sizes { return group_of(request) == 2 ? 1000 : 100; };
  std::vector<block> blocks = blocks_from_groups(table, 2);
  write_block_lists(paths, blocks);
  archive_context& context = steps_context();
  ASSERT_TRUE(measure_blocks(context, blocks));
  const std::size_t from = runner.requests().size();
  block_lists lists{3, {}};
  const std::vector<file_decision> decisions = {decided("a.txt", record_of(filter_none, 0, codec_lzma2, 3, 0, 2)),
                                                decided("b.wav", record_of(filter_delta, 2, codec_lzma2, 0, 1, 1))};
  block_budget budget = block_budget::unbounded();
  EXPECT_EQ(split_blocks(context, blocks, decisions, lists, budget, 0), 0u);
  EXPECT_EQ(runner.requests().size(), from);
  EXPECT_EQ(blocks.size(), 1u);
}

}  // namespace
}  // namespace qm::testing
