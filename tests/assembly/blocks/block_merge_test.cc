// The merging of blocks through the scripted runner: the quick look first, then real runs of
// the pairs it favours, the most promising first, in rounds that must pay; a merge taken only
// when smaller in bytes of one archive; the filters a reader decodes in one chain; no pairing
// by a name found in many blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assembly/blocks/block_merge.h"
#include "assembly/blocks/block_stage_fixture.h"
#include "sevenzip/readers.h"

namespace qm::testing {
namespace {

// Two programs' blocks: a quick look first (quick runs of the parts and of the joined files),
// then, only where joined is smaller, real runs with one filter, the other and both chained;
// the merge is taken only when strictly smaller than the parts alone. Each side counts the
// bytes it would hold in one archive: every archive alone carries the fixed cost once, which
// the parts carry twice and the one archive once.
TEST_F(block_stage_test, AMergeIsTakenOnlyWhenTheJoinedBlockIsSmaller) {
  struct row {
    std::uint64_t quick_joined;  // the parts' quick runs are 100 each
    std::uint64_t both_filters;  // the parts alone are 500 each
    std::uint64_t archive_cost;
    std::size_t blocks_after;
    bool real_runs;
    const char* line = "";  // the real runs' line, when given
  };
  const row rows[] = {
      {150, 850, 0, 1, true, "ARM + ARMT + lzma2:lc3:lp0:pb2:fb64 - 850 bytes in the archive, apart 1000: merged\n"},
      {150, 1000, 0, 2, true},
      {200, 850, 0, 2, false},
      // 950 is smaller than 500 + 500, but as one block of an archive 890 against 880.
      {130, 950, 60, 2, true, "ARM + ARMT + lzma2:lc3:lp0:pb2:fb64 - 890 bytes in the archive, apart 880: kept apart\n"},
      {130, 930, 60, 1, true},
      {150, 850, 60, 2, false},  // the quick look: 90 against 80
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.quick_joined) + " " + std::to_string(r.both_filters) + " " +
                 std::to_string(r.archive_cost));
    table = {};
    add_group(record_of(filter_arm, 0, codec_lzma2, 3, 0, 2), {"arm/libz.so"});
    add_group(record_of(filter_armt, 0, codec_lzma2, 3, 0, 2), {"armt/libz.so"});
    const std::size_t from = runner.requests().size();
    cost = [&](const run_request& request) -> sizes {
      const bool quick = quick_look(request);
      if (group_of(request) != 5) return quick ? 100 : 500;
      if (quick) return r.quick_joined;
      if (!argument_with(request, "-m2=").empty()) return r.both_filters;
      return argument_with(request, "-m0=") == "-m0=arm" ? 1000 : 1001;
    };
    std::vector<block> blocks = make_blocks();
    archive_context& context = steps_context();
    ASSERT_TRUE(measure_blocks(context, blocks));
    block_lists lists{5, {}};
    block_budget budget = block_budget::unbounded();
    const std::size_t printed = capture.out().size();
    EXPECT_EQ(merge_blocks(context, blocks, lists, budget, r.archive_cost), r.blocks_after == 1 ? 1u : 0u);
    EXPECT_NE(capture.out().find(r.line, printed), std::string::npos) << capture.out().substr(printed);
    ASSERT_EQ(blocks.size(), r.blocks_after);
    std::size_t real = 0;
    const auto requests = runner.requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
      if (group_of(requests[i]) == 5 && !quick_look(requests[i])) ++real;
    }
    EXPECT_EQ(real, r.real_runs ? 3u : 0u);
    if (r.blocks_after == 1) {
      EXPECT_EQ(blocks[0].size, r.both_filters);
      EXPECT_EQ(blocks[0].chain.switches(settings)[0], "-m0=arm");
      EXPECT_EQ(blocks[0].chain.switches(settings)[1], "-m1=armt");
      EXPECT_EQ(blocks[0].entry.members, (std::vector<std::string>{"arm/libz.so", "armt/libz.so"}));
      EXPECT_EQ(blocks[0].entry.list_number, 5u);
    }
    remove_block_lists(paths, blocks);
  }
}

// A promising pair whose block was in another pair's real runs is tried in a later round when
// that merge is not taken: of three programs' blocks, the first two are kept apart, and the
// last two, which the quick look favoured as much, are merged after.
TEST_F(block_stage_test, EveryPromisingPairIsTriedUntilOneOfItsBlocksIsTaken) {
  add_group(record_of(filter_arm, 0, codec_lzma2, 3, 0, 2), {"arm/libz.so"});
  add_group(record_of(filter_armt, 0, codec_lzma2, 3, 0, 2), {"armt/libz.so"});
  add_group(record_of(filter_ppc, 0, codec_lzma2, 3, 0, 2), {"ppc/libz.so"});
  cost = [&](const run_request& request) -> sizes {
    const std::string list = read_file(paths.list_file(group_of(request)));
    const auto files = static_cast<std::uint64_t>(std::count(list.begin(), list.end(), '\n'));
    if (quick_look(request)) return files == 2 ? 150 : 100 * files;
    if (files == 1) return 500;
    if (files == 3) return 2000;
    return list.find("arm/") != std::string::npos ? 1100 : 900;  // only ARMT with PPC pays
  };
  std::vector<block> blocks = make_blocks();
  archive_context& context = steps_context();
  ASSERT_TRUE(measure_blocks(context, blocks));
  block_lists lists{7, {}};
  const std::size_t printed = capture.out().size();
  block_budget budget = block_budget::unbounded();
  EXPECT_EQ(merge_blocks(context, blocks, lists, budget, 0), 1u);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].entry.members, (std::vector<std::string>{"armt/libz.so", "ppc/libz.so"}));
  EXPECT_EQ(blocks[1].size, 900u);
  const std::string lines = capture.out().substr(printed);
  EXPECT_NE(lines.find("Blocks group 1 + group 2: ARM + lzma2:lc3:lp0:pb2:fb64 - 1100 bytes in the archive, apart "
                       "1000: kept apart\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("Blocks group 2 + group 3: ARMT + lzma2:lc3:lp0:pb2:fb64 - 900 bytes in the archive, apart "
                       "1000: merged\n"),
            std::string::npos)
      << lines;
  // Each pair looked at once: the three of the first round, then the merged block with the first.
  std::size_t looks = 0;
  for (const auto& line : visible_lines(lines)) looks += line.find(" - joined ") != std::string::npos ? 1 : 0;
  EXPECT_EQ(looks, 4u) << lines;
  remove_lists(lists, blocks);
}

// Libarchive decodes one filter in front of a codec: under its target a merge of two
// programs' blocks tries each one's filter, never both chained; 7-Zip 16.02 decodes the chain.
TEST_F(block_stage_test, AMergeTriesSeveralFiltersInOneChainOnlyForAReaderThatDecodesThem) {
  for (const char* target : {"libarchive", "1602"}) {
    SCOPED_TRACE(target);
    settings.compat = parse_reader_target(target);
    table = {};
    add_group(record_of(filter_arm, 0, codec_lzma2, 3, 0, 2), {"arm/libz.so"});
    add_group(record_of(filter_ppc, 0, codec_lzma2, 3, 0, 2), {"ppc/libz.so"});
    cost = [](const run_request& request) -> sizes { return quick_look(request) ? 100 : 500; };
    std::vector<block> blocks = make_blocks();
    archive_context& context = steps_context();
    ASSERT_TRUE(measure_blocks(context, blocks));
    block_lists lists{5, {}};
    const std::size_t from = runner.requests().size();
    block_budget budget = block_budget::unbounded();
    merge_blocks(context, blocks, lists, budget, 0);
    std::vector<std::string> real_filters;
    const auto requests = runner.requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
      if (quick_look(requests[i])) continue;
      real_filters.push_back(argument_with(requests[i], "-m0=") +
                             (argument_with(requests[i], "-m2=").empty() ? "" : " " + argument_with(requests[i], "-m1=")));
    }
    // Two jobs start the trials in any order; which were tried is what counts.
    std::sort(real_filters.begin(), real_filters.end());
    EXPECT_EQ(real_filters, settings.compat->readers.front().profile
                                ? (std::vector<std::string>{"-m0=arm", "-m0=ppc"})
                                : (std::vector<std::string>{"-m0=arm", "-m0=arm -m1=ppc", "-m0=ppc"}));
    remove_lists(lists, blocks);
  }
}

// Only names found in a few blocks pair them: a name in more than eight blocks says little of
// what they hold, and pairing them all grows as the square of their number.
TEST_F(block_stage_test, ANameFoundInManyBlocksPairsNone) {
  for (const std::size_t holders : {8u, 9u}) {
    SCOPED_TRACE(holders);
    table = {};
    for (std::size_t at = 0; at < holders; ++at) {
      add_group(record_of(filter_none, 0, codec_lzma2, 3, 0, 2), {"d" + std::to_string(at) + "/setup.cfg"});
    }
    // Joined, a pair's quick look is larger than its parts': kept apart.
    cost = [&](const run_request& request) -> sizes {
      if (!quick_look(request)) return 500;
      return group_of(request) > 2 * holders ? 300 : 100;
    };
    std::vector<block> blocks = make_blocks();
    archive_context& context = steps_context();
    ASSERT_TRUE(measure_blocks(context, blocks));
    block_lists lists{static_cast<std::uint32_t>(2 * holders + 1), {}};
    block_budget budget = block_budget::unbounded();
    const std::size_t from = runner.requests().size();
    EXPECT_EQ(merge_blocks(context, blocks, lists, budget, 0), 0u);
    // Eight blocks: a quick look at each alone and at the 28 pairs joined; nine: none.
    EXPECT_EQ(runner.requests().size() - from, holders == 8u ? 8u + 28u : 0u);
    remove_lists(lists, blocks);
  }
}

// The pairs the quick look favours are tried the most promising first (the most bytes saved
// per byte joined), so a block in two favoured pairs goes to the better one. Another round
// follows only while the last one saved at least a byte per bytes_per_saved_byte compressed.
TEST_F(block_stage_test, TheMostPromisingPairIsTriedFirstAndARoundMustPay) {
  for (const std::uint64_t rate : {0u, 1u}) {
    SCOPED_TRACE(rate);
    table = {};
    add_group(record_of(filter_arm, 0, codec_lzma2, 3, 0, 2), {"arm/a.so"});    // list 4
    add_group(record_of(filter_armt, 0, codec_lzma2, 3, 0, 2), {"armt/b.so"});  // list 5
    add_group(record_of(filter_ppc, 0, codec_lzma2, 3, 0, 2), {"ppc/c.so"});    // list 6
    // Round one: ARM + ARMT (list 7) saves 20 of 200 in the quick look, ARMT + PPC (list 8) 50:
    // the second is tried and merged (590 against 600). Round two: ARM and the merged block (9).
    cost = [](const run_request& request) -> sizes {
      const bool quick = quick_look(request);
      switch (group_of(request)) {
        case 7:
          return quick ? 180 : 590;
        case 8:
          return quick ? 150 : 590;
        case 9:
          return quick ? 200 : 880;
        default:
          return quick ? 100 : 300;
      }
    };
    std::vector<block> blocks = make_blocks();
    archive_context& context = steps_context();
    ASSERT_TRUE(measure_blocks(context, blocks));
    block_lists lists{7, {}};
    block_budget budget(3000, {1000, 1000, rate}, {{"arm/a.so", 1000}, {"armt/b.so", 1000}, {"ppc/c.so", 1000}});
    const std::size_t from = capture.out().size();
    EXPECT_EQ(merge_blocks(context, blocks, lists, budget, 0), rate == 0 ? 2u : 1u);
    for (const auto& request : runner.requests()) {
      EXPECT_FALSE(group_of(request) == 7 && !quick_look(request));
    }
    ASSERT_EQ(blocks.size(), rate == 0 ? 1u : 2u);
    EXPECT_EQ(blocks[0].size, rate == 0 ? 880u : 300u);
    // Round one compressed 3,000 (the parts) + 4,000 (two pairs) + 3 x 2,000 (three chains).
    const std::string ends = "Merging ends: the round saved 10 bytes for 13000 bytes compressed\n";
    EXPECT_EQ(capture.out().find(ends, from) != std::string::npos, rate == 1) << capture.out().substr(from);
    remove_lists(lists, blocks);
  }
}

}  // namespace
}  // namespace qm::testing
