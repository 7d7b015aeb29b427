// The whole block stage through the scripted runner, from gathering to finishing: the same
// decisions whatever order its runs end in.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "assembly/blocks/block_filters.h"
#include "assembly/blocks/block_gather.h"
#include "assembly/blocks/block_merge.h"
#include "assembly/blocks/block_split.h"
#include "assembly/blocks/block_stage_fixture.h"

namespace qm::testing {
namespace {

// The whole stage, from gathering to finishing, makes the same decisions whatever order its
// runs end in: each step's series is judged in order.
TEST_F(block_stage_test, TheWholeStageDecidesTheSameForEveryJ) {
  const std::vector<file_decision> decisions = {
      decided("arm/libz.so.1", record_of(filter_arm, 0, codec_lzma, 0, 2, 2)),
      decided("ppc/libz.so.1", record_of(filter_ppc, 0, codec_lzma, 0, 2, 2)),
      decided("icons/a.png", record_of(filter_none, 0, codec_lzma, 4, 0, 0)),
      decided("icons/b.png", record_of(filter_none, 0, codec_lzma, 4, 0, 0)),
      decided("text/c.txt", record_of(filter_none, 0, codec_ppmd, 6, 0, 0))};
  // A block of more files packs better per file; the chain moves each size a little.
  const auto sized = [&](const run_request& request) -> sizes {
    const std::string list = read_file(paths.list_file(group_of(request)));
    const auto files = static_cast<std::uint64_t>(std::count(list.begin(), list.end(), '\n'));
    std::string text;
    for (const auto& arg : request.args) text += arg.rfind("-m", 0) == 0 ? arg : "";
    return files * 1000 - (files - 1) * 150 + std::hash<std::string>{}(text) % 97;
  };
  std::vector<std::string> outcomes;
  for (const unsigned jobs : {1u, 4u}) {
    table = {};
    add_group(record_of(filter_arm, 0, codec_lzma, 0, 2, 2), {"arm/libz.so.1"});
    add_group(record_of(filter_ppc, 0, codec_lzma, 0, 2, 2), {"ppc/libz.so.1", "icons/a.png"});
    add_group(record_of(filter_none, 0, codec_ppmd, 6, 0, 0), {"icons/b.png", "text/c.txt"});
    cost = sized;
    end_runs_out_of_order();
    std::vector<block> blocks = make_blocks();
    archive_context& context = steps_context(jobs);
    const std::size_t from = capture.out().size();
    block_lists lists{7, {}};
    block_budget budget = block_budget::unbounded();
    ASSERT_TRUE(measure_blocks(context, blocks));
    const std::size_t joined =
        gather_blocks(context, blocks, lists, budget, 0) + merge_blocks(context, blocks, lists, budget, 0);
    choose_block_filters(context, blocks, decisions, budget);
    split_blocks(context, blocks, decisions, lists, budget, 0);
    finish_blocks(context, blocks, budget);
    EXPECT_GT(joined, 0u);
    std::string text;
    for (const auto& line : visible_lines(capture.out().substr(from))) text += line + "\n";
    for (const auto& item : blocks) {
      for (const auto& member : item.entry.members) text += member + " ";
      for (const auto& part : item.chain.switches(settings)) text += part + " ";
      text += std::to_string(*item.size) + "\n";
    }
    outcomes.push_back(text);
    remove_lists(lists, blocks);
  }
  EXPECT_EQ(outcomes[0], outcomes[1]);
}

}  // namespace
}  // namespace qm::testing
