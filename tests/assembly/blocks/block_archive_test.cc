// The blocks added into one archive, one run each with its own chain, and one archive's fixed
// cost measured on the two smallest blocks, through the scripted runner.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "assembly/blocks/block_archive.h"
#include "assembly/blocks/block_stage_fixture.h"

namespace qm::testing {
namespace {

// The blocks go one update run each into one archive, each with its own chain, the first
// into a new archive and every later one from the archive the one before made.
TEST_F(block_stage_test, TheBlocksAreAddedOneRunEachWithTheirOwnChains) {
  add_group(record_of(filter_delta, 4, codec_lzma, 0, 2, 2), {"a.wav"});
  add_group(record_of(filter_none, 0, codec_ppmd, 8, 0, 0), {"b.txt", "c.txt"});
  cost = [](const run_request& request) -> sizes { return group_of(request) == 3 ? 300 : 200; };
  std::vector<block> blocks = make_blocks();
  blocks[0].chain.codec.match_finder = "bt2";
  archive_context& context = steps_context();
  const std::filesystem::path target = paths.tagged_archive("blocks");
  EXPECT_EQ(assemble_blocks(context, blocks, target), 500u);
  EXPECT_EQ(measure_size(target), 500u);
  const auto runs = runner.requests();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(argument_with(runs[0], "-m0="), "-m0=delta:4");
  EXPECT_EQ(short_codec(runs[0]), "lzma:lc0:lp2:pb2:fb64:mf=bt2");
  EXPECT_TRUE(base_of(runs[0]).empty());
  EXPECT_EQ(short_codec(runs[1]), "ppmd:o8:mem2048m");
  EXPECT_EQ(base_of(runs[1]), target);
  EXPECT_EQ(group_of(runs[1]), 4u);

  // A block that cannot be added leaves no archive.
  cost = [](const run_request& request) -> sizes { return group_of(request) == 4 ? sizes{} : sizes{200}; };
  EXPECT_EQ(assemble_blocks(context, blocks, target), std::nullopt);
  EXPECT_FALSE(exists_no_follow(target));
  remove_block_lists(paths, blocks);
  EXPECT_FALSE(exists_no_follow(paths.list_file(3)));
}

// A memo that knows the sizes it was given, by the trial's arguments.
class keeps_sizes : public trial_memo {
 public:
  std::optional<std::string> key_of(const trial& work) override {
    std::string key;
    for (const auto& arg : work.request.args) key += arg + '\0';
    return key;
  }
  std::optional<std::uint64_t> recall(const std::string& key) override {
    const auto found = sizes.find(key);
    return found == sizes.end() ? std::nullopt : std::optional<std::uint64_t>(found->second);
  }
  void keep(const std::string& key, std::uint64_t size) override { sizes[key] = size; }
  std::map<std::string, std::uint64_t> sizes;
};

// One archive's fixed cost is measured once, on the two smallest blocks: the first alone, then
// the second added to its archive, both real runs (the second reads the first's archive); the
// memo the stage installed then keeps the outcome, so that the same measuring again (a run that
// goes on from this one) needs no run. Fewer than two blocks: nothing to measure.
TEST_F(block_stage_test, TheFixedCostOfAnArchiveIsMeasuredOnTheTwoSmallestBlocks) {
  add_group(record_of(filter_none, 0, codec_lzma2, 3, 0, 2), {"a.txt"});  // list 4
  add_group(record_of(filter_none, 0, codec_ppmd, 6, 0, 0), {"b.txt"});   // list 5
  add_group(record_of(filter_none, 0, codec_lzma, 3, 0, 2), {"c.txt"});   // list 6
  // A block added to an archive shares its frame: 60 bytes less than alone.
  cost = [](const run_request& request) -> sizes {
    const std::uint64_t alone = group_of(request) == 4 ? 3000 : group_of(request) == 5 ? 200 : 100;
    return base_of(request).empty() ? alone : alone - 60;
  };
  std::vector<block> blocks = make_blocks();
  archive_context& context = steps_context();
  ASSERT_TRUE(measure_blocks(context, blocks));
  keeps_sizes memo;
  const memo_in_use installed(context.engine, memo);
  const std::size_t from = runner.requests().size();
  const std::size_t printed = capture.out().size();
  EXPECT_EQ(measure_archive_cost(context, blocks), 60u);
  const auto requests = runner.requests();
  ASSERT_EQ(requests.size() - from, 2u);
  EXPECT_EQ(group_of(requests[from]), 5u);
  EXPECT_EQ(group_of(requests[from + 1]), 6u);
  EXPECT_FALSE(base_of(requests[from + 1]).empty());
  EXPECT_EQ(context.engine.memo(), &memo);
  EXPECT_FALSE(exists_no_follow(paths.tagged_archive("blocks")));
  EXPECT_NE(capture.out().find("One archive's fixed cost: 60 bytes (blocks 2 and 3: 200 + 100 alone, 240 in one "
                               "archive)\n",
                               printed),
            std::string::npos)
      << capture.out().substr(printed);

  EXPECT_EQ(measure_archive_cost(context, blocks), 60u);
  EXPECT_EQ(runner.requests().size() - from, 2u) << "the outcome is known: no run";

  blocks.resize(1);
  EXPECT_EQ(measure_archive_cost(context, blocks), 0u);
  EXPECT_EQ(runner.requests().size() - from, 2u);
  remove_block_lists(paths, make_blocks());
}

}  // namespace
}  // namespace qm::testing
