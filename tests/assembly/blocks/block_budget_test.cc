// What the block stage may spend, through the scripted runner: the budget's trials left out
// alike for every /j, and every hash chain at 7-Zip's own cycles.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "assembly/blocks/block_filters.h"
#include "assembly/blocks/block_gather.h"
#include "assembly/blocks/block_merge.h"
#include "assembly/blocks/block_split.h"
#include "assembly/blocks/block_stage_fixture.h"

namespace qm::testing {
namespace {

// No run of the stage walks a hash chain with the settings' unbounded cycles: the quick looks
// and every finishing chain with hc4 carry 7-Zip's own cycles for their fast bytes, also after
// a later step changed the fast bytes. Binary trees keep the settings' cycles.
TEST_F(block_stage_test, NoHashChainRunsWithUnboundedCycles) {
  const std::vector<file_decision> decisions = {
      decided("arm/libz.so.1", record_of(filter_arm, 0, codec_lzma, 0, 2, 2)),
      decided("armt/libz.so.1", record_of(filter_armt, 0, codec_lzma, 0, 2, 2)),
      decided("icons/a.png", record_of(filter_none, 0, codec_lzma, 4, 0, 0)),
      decided("text/b.txt", record_of(filter_none, 0, codec_lzma2, 3, 0, 2))};
  add_group(record_of(filter_arm, 0, codec_lzma, 0, 2, 2), {"arm/libz.so.1"});
  add_group(record_of(filter_armt, 0, codec_lzma, 0, 2, 2), {"armt/libz.so.1", "icons/a.png"});
  add_group(record_of(filter_none, 0, codec_lzma2, 3, 0, 2), {"text/b.txt"});
  // Hash chains and more fast bytes pay, so the finishing goes on from an hc4 chain. (The
  // text block, list 6, is in no pair: no quick look, though its fb32 with hc4 looks like one.)
  cost = [&](const run_request& request) -> sizes {
    const std::string codec = short_codec(request);
    if (quick_look(request) && group_of(request) != 6) return group_of(request) >= 7 ? 150 : 100;
    std::uint64_t size = group_of(request) >= 7 ? 1900 : 1000;
    if (has(codec, "mf=hc4")) size -= 20;
    if (has(codec, ":fb128")) size -= 10;
    return size;
  };
  std::vector<block> blocks = make_blocks();
  archive_context& context = steps_context();
  block_lists lists{7, {}};
  block_budget budget = block_budget::unbounded();
  ASSERT_TRUE(measure_blocks(context, blocks));
  gather_blocks(context, blocks, lists, budget, 0);
  EXPECT_EQ(merge_blocks(context, blocks, lists, budget, 0), 1u);
  choose_block_filters(context, blocks, decisions, budget);
  split_blocks(context, blocks, decisions, lists, budget, 0);
  finish_blocks(context, blocks, budget);

  std::size_t quick = 0;
  std::set<int> finishing_fast_bytes;
  const std::regex finder(":mf=([a-z0-9]+)");
  for (const auto& request : runner.requests()) {
    for (const auto& arg : request.args) {
      std::smatch match;
      if (arg.rfind("-m", 0) != 0 || !std::regex_search(arg, match, finder)) continue;
      const int fast_bytes = field_of(arg, "fb");
      ASSERT_GT(fast_bytes, 0) << arg;
      if (match[1].str().rfind("hc", 0) == 0) {
        // (16 + fb / 2) / 2: 16 at fb32, 24 at fb64, 40 at fb128.
        EXPECT_EQ(field_of(arg, "mc"), (16 + fast_bytes / 2) / 2) << arg;
        if (quick_look(request) && group_of(request) != 6) {
          ++quick;
        } else {
          finishing_fast_bytes.insert(fast_bytes);
        }
      } else {
        EXPECT_NE(arg.find(":mc4294967295"), std::string::npos) << arg;
      }
    }
  }
  EXPECT_GT(quick, 0u);
  EXPECT_EQ(finishing_fast_bytes.count(64), 1u);
  EXPECT_EQ(finishing_fast_bytes.count(128), 1u);
  EXPECT_EQ(blocks.back().chain.codec.text(settings), "lzma2:lc3:lp0:pb2:fb128:mf=hc4:d512m:mc40");
  remove_lists(lists, blocks);
}

// The budget: measuring is paid first, then each trial only while what is left pays for its
// block's bytes; a trial it cannot pay for is left out, and what is left out is the same for
// every /j.
TEST_F(block_stage_test, TrialsBeyondTheBudgetAreLeftOutAlikeForEveryJ) {
  std::vector<std::string> outcomes;
  for (const unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    table = {};
    add_group(record_of(filter_none, 0, codec_lzma2, 3, 0, 2), {"a.bin"});
    add_group(record_of(filter_none, 0, codec_lzma2, 3, 0, 2), {"b.bin"});
    cost = [](const run_request& request) -> sizes {
      return (group_of(request) == 4 ? 3000u : 1000u) - (has(short_codec(request), "lzma:") ? 1u : 0u);
    };
    end_runs_out_of_order();
    // 4,000 bytes in, three times that to spend: measuring (4,000), both blocks' codec trials
    // (4,000), the first block's three match finders (3,000), then one of its fast bytes.
    block_budget budget(4000, {3, 3, 0}, {{"a.bin", 1000}, {"b.bin", 3000}});
    budget.count(4000);
    const std::size_t from = runner.requests().size();
    std::vector<block> blocks = make_blocks();
    std::string text;
    for (const auto& line : visible_lines(finish(blocks, false, jobs, budget))) text += line + "\n";
    outcomes.push_back(text);
    const auto requests = runner.requests();
    std::multiset<std::string> runs;
    for (std::size_t i = from; i < requests.size(); ++i) {
      runs.insert(std::to_string(group_of(requests[i])) + " " + short_codec(requests[i]));
    }
    EXPECT_EQ(runs, (std::multiset<std::string>{"3 lzma2:lc3:lp0:pb2:fb64", "4 lzma2:lc3:lp0:pb2:fb64",
                                                "3 lzma:lc3:lp0:pb2:fb64", "4 lzma:lc3:lp0:pb2:fb64",
                                                "3 lzma:lc3:lp0:pb2:fb64:mf=bt2", "3 lzma:lc3:lp0:pb2:fb64:mf=bt3",
                                                "3 lzma:lc3:lp0:pb2:fb64:mf=hc4:mc24", "3 lzma:lc3:lp0:pb2:fb16"}));
    EXPECT_EQ(blocks[1].size, 2999u);
  }
  EXPECT_EQ(outcomes[0], outcomes[1]);
}

}  // namespace
}  // namespace qm::testing
