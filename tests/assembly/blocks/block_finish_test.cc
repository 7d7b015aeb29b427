// The finishing of the blocks through the scripted runner: the order in which it finishes a
// block's method, that only a strictly smaller chain is taken, the rounds that walk a changed
// block again, that /j changes nothing, what a reader target keeps it from trying, /fast's
// samples and a large block's whole runs, BCJ2's streams and 7-Zip's order by type.
#include <gtest/gtest.h>

#include <cinttypes>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "assembly/blocks/block_archive.h"
#include "assembly/blocks/block_chain.h"
#include "assembly/blocks/block_finish.h"
#include "assembly/blocks/block_stage_fixture.h"
#include "search/fast_search.h"
#include "search/sampling.h"

namespace qm::testing {
namespace {

// The steps run in their order, each trying its values from the best so far: 7-Zip's order by
// type, LZMA against LZMA2, the match finder, coarse then finer fast bytes, lc, lp (none fits LZMA2's grid at lc
// 4), pb. A tie keeps the earlier chain (LZMA ties LZMA2; bt3 ties bt2).
TEST_F(block_stage_test, TheFinishingTriesOneCoordinateAfterAnotherAndKeepsOnlyWhatIsStrictlySmaller) {
  add_group(record_of(filter_none, 0, codec_lzma2, 3, 0, 2), {"a.txt", "b.txt"});
  cost = [](const run_request& request) -> sizes {
    const std::string codec = short_codec(request);
    std::uint64_t size = 1000;
    if (has(codec, "mf=bt2") || has(codec, "mf=bt3")) size -= 5;
    if (has(codec, ":fb128")) size -= 3;
    if (has(codec, ":fb160")) size -= 4;
    if (has(codec, ":lc4")) size -= 1;
    return size;
  };
  std::vector<block> blocks = make_blocks();
  const std::string lines = finish(blocks, false);

  const std::vector<std::string> expected = {
      "lzma2:lc3:lp0:pb2:fb64",                                          // the group's chain
      "lzma2:lc3:lp0:pb2:fb64",                                          // by type (-mqs=on)
      "lzma:lc3:lp0:pb2:fb64",                                           // the codec
      "lzma2:lc3:lp0:pb2:fb64:mf=bt2", "lzma2:lc3:lp0:pb2:fb64:mf=bt3",  // the match finder
      "lzma2:lc3:lp0:pb2:fb64:mf=hc4:mc24",                             // 7-Zip's own cycles
      "lzma2:lc3:lp0:pb2:fb16:mf=bt2", "lzma2:lc3:lp0:pb2:fb32:mf=bt2",  // coarse fast bytes
      "lzma2:lc3:lp0:pb2:fb128:mf=bt2", "lzma2:lc3:lp0:pb2:fb192:mf=bt2",
      "lzma2:lc3:lp0:pb2:fb273:mf=bt2",
      "lzma2:lc3:lp0:pb2:fb96:mf=bt2", "lzma2:lc3:lp0:pb2:fb160:mf=bt2",  // finer
      "lzma2:lc0:lp0:pb2:fb160:mf=bt2", "lzma2:lc1:lp0:pb2:fb160:mf=bt2",  // lc
      "lzma2:lc2:lp0:pb2:fb160:mf=bt2", "lzma2:lc4:lp0:pb2:fb160:mf=bt2",
      "lzma2:lc4:lp0:pb0:fb160:mf=bt2", "lzma2:lc4:lp0:pb1:fb160:mf=bt2",  // pb
      "lzma2:lc4:lp0:pb3:fb160:mf=bt2", "lzma2:lc4:lp0:pb4:fb160:mf=bt2",
  };
  // The first round's runs; the block changed, so a second round walks it again.
  std::vector<std::string> first_round = codecs_run();
  ASSERT_GT(first_round.size(), expected.size());
  first_round.resize(expected.size());
  EXPECT_EQ(first_round, expected);
  EXPECT_EQ(argument_with(runner.requests()[1], "-mqs"), "-mqs=on");
  EXPECT_EQ(blocks[0].size, 1000u - 5 - 4 - 1);
  EXPECT_EQ(blocks[0].chain.codec.text(settings), "lzma2:lc4:lp0:pb2:fb160:mf=bt2:d512m:mc4294967295");
  EXPECT_EQ(result_lines(), (std::vector<std::string>{"Block 1: lzma2:lc3:lp0:pb2:fb64:mf=bt2 - best: 995",
                                                      "Block 1: lzma2:lc3:lp0:pb2:fb128:mf=bt2 - best: 992",
                                                      "Block 1: lzma2:lc3:lp0:pb2:fb160:mf=bt2 - best: 991",
                                                      "Block 1: lzma2:lc4:lp0:pb2:fb160:mf=bt2 - best: 990"}));
  EXPECT_NE(lines.find("Block 1 (group 1, 2 files): lzma2:lc3:lp0:pb2:fb64 - size: 1000"), std::string::npos);
}

// What each codec's block tries, in order, when nothing improves; /fast tries fewer values.
// LZMA takes lc up to 8; PPMd tries orders near its own and less memory, never more than
// "/p#" (decoding needs as much); Bzip2 its passes; Deflate nothing.
TEST_F(block_stage_test, EachCodecsBlockTriesItsOwnCoordinates) {
  struct row {
    param_record record;
    bool fast_level;
    std::vector<std::string> runs;  // after the block's first run
    std::string ppmd_memory = "2048m";
  };
  const row rows[] = {
      {record_of(filter_none, 0, codec_ppmd, 6, 0, 0), false,
       {"ppmd:o5:mem2048m", "ppmd:o7:mem2048m", "ppmd:o4:mem2048m", "ppmd:o8:mem2048m", "ppmd:o2:mem2048m",
        "ppmd:o10:mem2048m", "ppmd:o6:mem1024m", "ppmd:o6:mem256m", "ppmd:o6:mem64m"}},
      {record_of(filter_none, 0, codec_ppmd, 6, 0, 0), false,
       {"ppmd:o5:mem512m", "ppmd:o7:mem512m", "ppmd:o4:mem512m", "ppmd:o8:mem512m", "ppmd:o2:mem512m",
        "ppmd:o10:mem512m", "ppmd:o6:mem256m", "ppmd:o6:mem64m"},
       "512m"},
      {record_of(filter_none, 0, codec_ppmd, 6, 0, 0), false,
       {"ppmd:o5:mem64m", "ppmd:o7:mem64m", "ppmd:o4:mem64m", "ppmd:o8:mem64m", "ppmd:o2:mem64m", "ppmd:o10:mem64m"},
       "64m"},
      {record_of(filter_none, 0, codec_ppmd, 6, 0, 0), true,
       {"ppmd:o5:mem128m", "ppmd:o7:mem128m", "ppmd:o4:mem128m", "ppmd:o8:mem128m"},
       "128m"},
      {record_of(filter_none, 0, codec_ppmd, 6, 0, 0), true,
       {"ppmd:o5:mem2048m", "ppmd:o7:mem2048m", "ppmd:o4:mem2048m", "ppmd:o8:mem2048m", "ppmd:o6:mem256m"}},
      {record_of(filter_none, 0, codec_bzip2, 0, 0, 0), false,
       {"bzip2:pass1:d900000b", "bzip2:pass2:d900000b", "bzip2:pass3:d900000b", "bzip2:pass5:d900000b",
        "bzip2:pass7:d900000b"}},
      {record_of(filter_none, 0, codec_deflate, 0, 0, 0), false, {}},
      // /fast: neither the codec, the finer fast bytes, lp nor pb.
      {record_of(filter_delta, 2, codec_lzma, 0, 1, 1), true,
       {"lzma:lc0:lp1:pb1:fb64:mf=bt2", "lzma:lc0:lp1:pb1:fb64:mf=hc4:mc24", "lzma:lc0:lp1:pb1:fb128",
        "lzma:lc0:lp1:pb1:fb273", "lzma:lc1:lp1:pb1:fb64", "lzma:lc8:lp1:pb1:fb64"}},
  };
  cost = [](const run_request&) -> sizes { return 500; };
  for (const row& r : rows) {
    SCOPED_TRACE(codec_name(r.record).first + (r.fast_level ? " /fast " : " ") + r.ppmd_memory);
    settings.ppmd_memory = r.ppmd_memory;
    table = {};
    add_group(r.record, {"a"});
    const std::size_t from = runner.requests().size();
    std::vector<block> blocks = make_blocks();
    finish(blocks, r.fast_level);
    std::vector<std::string> runs = codecs_run(from + 1);
    EXPECT_EQ(runs, r.runs);
  }
}

// The trials of all blocks of a step run side by side; with runs that end out of order the
// decisions and the lines are those of one run at a time.
TEST_F(block_stage_test, TheDecisionsAreTheSameForEveryJ) {
  const auto sized = [](const run_request& request) -> sizes {
    const std::string codec = short_codec(request);
    std::uint64_t size = group_of(request) == 4 ? 2000 : 1000;  // the PPMd block's
    if (has(codec, "mf=hc4")) size -= 2;
    if (has(codec, "mf=bt3")) size -= 2;  // ties hc4's, which comes later: bt3 stays
    if (has(codec, ":o7")) size -= 7;
    if (has(codec, ":fb32")) size -= 1;
    return size;
  };
  std::vector<std::string> outcomes;
  for (const unsigned jobs : {1u, 4u}) {
    table = {};
    add_group(record_of(filter_none, 0, codec_lzma2, 3, 0, 2), {"a.txt"});
    add_group(record_of(filter_none, 0, codec_ppmd, 6, 0, 0), {"b.txt", "c.txt"});
    cost = sized;
    end_runs_out_of_order();
    std::vector<block> blocks = make_blocks();
    std::string text;
    for (const auto& line : visible_lines(finish(blocks, false, jobs))) text += line + "\n";
    for (const auto& item : blocks) text += item.chain.codec.text(settings) + " " + std::to_string(*item.size) + "\n";
    outcomes.push_back(text);
  }
  EXPECT_EQ(outcomes[0], outcomes[1]);
  EXPECT_NE(outcomes[0].find("lzma2:lc3:lp0:pb2:fb32:mf=bt3:d512m:mc4294967295 997"), std::string::npos) << outcomes[0];
  EXPECT_NE(outcomes[0].find("ppmd:o7:mem2048m 1993"), std::string::npos) << outcomes[0];
}

// Under a reader target no chain it cannot decode is tried: libarchive reads LZMA with lc + lp
// up to 4 only, and no LZMA behind ARM.
TEST_F(block_stage_test, UnderAReaderTargetNoChainItCannotDecodeIsTried) {
  settings.compat = parse_reader_target("libarchive");
  add_group(record_of(filter_none, 0, codec_lzma, 4, 0, 2), {"a"});
  add_group(record_of(filter_arm, 0, codec_lzma2, 3, 0, 2), {"b"});
  cost = [](const run_request&) -> sizes { return 500; };
  std::vector<block> blocks = make_blocks();
  finish(blocks, false);
  for (const auto& request : runner.requests()) {
    const std::string codec = short_codec(request);
    EXPECT_LE(field_of(codec, "lc") + field_of(codec, "lp"), 4) << codec;
    if (group_of(request) == 4) {
      EXPECT_FALSE(has(codec, "lzma:")) << codec;
    }
  }
}

// A coordinate taken late (pb) makes an earlier one (lp) worth another look: the blocks whose
// chain a round changed are walked again, until a round changes none; a block that did not
// change is not walked again. The decisions and lines are the same for every /j.
TEST_F(block_stage_test, ABlockWhoseChainChangedIsFinishedAgainUntilARoundChangesNothing) {
  const auto sized = [](const run_request& request) -> sizes {
    const std::string codec = short_codec(request);
    if (group_of(request) == 4) return 700;  // the other block: nothing pays
    std::uint64_t size = 1000;
    if (field_of(codec, "pb") == 2) size -= 5;
    if (field_of(codec, "pb") == 2 && field_of(codec, "lp") == 2) size -= 5;  // lp2 pays only at pb2
    return size;
  };
  std::vector<std::string> outcomes;
  for (const unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    table = {};
    add_group(record_of(filter_none, 0, codec_lzma, 0, 1, 1), {"a.bin"});
    add_group(record_of(filter_none, 0, codec_lzma2, 3, 0, 2), {"b.txt"});
    cost = sized;
    end_runs_out_of_order();
    const std::size_t from = runner.requests().size();
    std::vector<block> blocks = make_blocks();
    std::string text;
    for (const auto& line : visible_lines(finish(blocks, false, jobs))) text += line + "\n";
    outcomes.push_back(text);
    EXPECT_EQ(blocks[0].chain.codec.text(settings), "lzma:lc0:lp2:pb2:fb64:d512m:mc4294967295");
    EXPECT_EQ(blocks[0].size, 990u);
    // Round 2 takes lp2; round 3 finds nothing more, and there is no round 4.
    EXPECT_NE(text.find("Block 1: lzma:lc0:lp1:pb2:fb64 - best: 995\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Finishing round 2: block 1 again\nBlock 1: lzma:lc0:lp2:pb2:fb64 - best: 990\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Finishing round 3: block 1 again\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Finishing round 4"), std::string::npos) << text;
    // The unchanged block is tried once per candidate: round one only.
    std::set<std::string> seen;
    const auto requests = runner.requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
      if (group_of(requests[i]) != 4) continue;
      EXPECT_TRUE(seen.insert(short_codec(requests[i])).second) << short_codec(requests[i]);
    }
    EXPECT_FALSE(seen.empty());
  }
  EXPECT_EQ(outcomes[0], outcomes[1]);
}

// The rounds are bounded though every trial is smaller than the one before: four rounds at the
// default; /fast makes one, and never changes the codec, lp or pb.
TEST_F(block_stage_test, TheRoundsAreBoundedAndFastMakesOne) {
  for (const bool fast_level : {false, true}) {
    SCOPED_TRACE(fast_level ? "/fast" : "default");
    table = {};
    add_group(record_of(filter_none, 0, codec_lzma, 3, 0, 2), {"a.bin"});
    std::uint64_t next = 100000;
    cost = [&](const run_request&) -> sizes { return next--; };
    std::vector<block> blocks = make_blocks();
    const std::string text = finish(blocks, fast_level);
    const std::size_t last_round = fast_level ? 1 : 4;
    for (std::size_t round = 2; round <= 5; ++round) {
      const std::string line = "Finishing round " + std::to_string(round) + ": block 1 again\n";
      EXPECT_EQ(text.find(line) != std::string::npos, round <= last_round) << text;
    }
    std::set<std::string> kept;  // what /fast leaves as the group phase tuned it
    std::size_t trials = 0;
    for (const auto& line : visible_lines(text)) {
      if (line.rfind("Block 1: ", 0) != 0) continue;
      ++trials;
      const std::string codec = line.substr(9, line.find(' ', 9) - 9);
      kept.insert(codec.substr(0, codec.find(':')) + " lp" + std::to_string(field_of(codec, "lp")) + " pb" +
                  std::to_string(field_of(codec, "pb")));
    }
    EXPECT_GT(trials, 1u);
    EXPECT_EQ(kept.size() == 1u, fast_level) << text;
  }
}

// /fast judges an LZMA block above its sample threshold on a sample of its data and runs the
// chain the sample chose on the whole block once: taken only when smaller there. A PPMd block
// of that size is judged whole (an order chosen on pieces misleads).
TEST_F(block_stage_test, FastFinishesALargeLzmaBlockOnASampleAndConfirmsItsChoiceOnTheWhole) {
  const std::uint64_t large = fast_block_samples().above + (1u << 20);
  for (const bool whole_smaller : {true, false}) {
    SCOPED_TRACE(whole_smaller ? "smaller on the whole" : "larger on the whole");
    table = {};
    add_group(record_of(filter_none, 0, codec_lzma, 3, 0, 2), {"big.bin"});
    add_group(record_of(filter_none, 0, codec_ppmd, 6, 0, 0), {"big.txt"});
    for (const char* name : {"big.bin", "big.txt"}) write_file(paths.item(name), std::string(large, 'x'));
    const auto on_sample = [](const run_request& request) { return request.args.back().find("block-") != std::string::npos; };
    cost = [&](const run_request& request) -> sizes {
      const bool bt2 = has(short_codec(request), "mf=bt2");
      if (on_sample(request)) return bt2 ? 400 : 500;
      return bt2 ? (whole_smaller ? 900 : 1100) : 1000;
    };
    std::vector<block> blocks = make_blocks();
    const std::size_t from = runner.requests().size();
    const std::string text = finish(blocks, true);
    std::vector<std::string> whole_lzma, sampled_ppmd;
    std::size_t sampled_lzma = 0;
    const auto requests = runner.requests();
    for (std::size_t at = from; at < requests.size(); ++at) {
      const std::string codec = short_codec(requests[at]);
      if (has(codec, "lzma")) {
        if (on_sample(requests[at])) {
          ++sampled_lzma;
        } else {
          whole_lzma.push_back(codec);
        }
      } else if (on_sample(requests[at])) {
        sampled_ppmd.push_back(codec);
      }
    }
    // Whole: its measure, then once the chain the sample chose; every other trial on the sample.
    EXPECT_EQ(whole_lzma, (std::vector<std::string>{"lzma:lc3:lp0:pb2:fb64", "lzma:lc3:lp0:pb2:fb64:mf=bt2"}));
    EXPECT_GT(sampled_lzma, 3u);
    EXPECT_TRUE(sampled_ppmd.empty());
    EXPECT_EQ(blocks[0].size, whole_smaller ? 900u : 1000u);
    EXPECT_EQ(has(chain_label(blocks[0].chain, settings), "mf=bt2"), whole_smaller);
    EXPECT_NE(text.find("Block 1: lzma:lc3:lp0:pb2:fb64:mf=bt2 (sample) - best: 400\n"), std::string::npos) << text;
    EXPECT_NE(text.find(whole_smaller ? "Block 1: lzma:lc3:lp0:pb2:fb64:mf=bt2 - best: 900\n"
                                      : "Block 1: lzma:lc3:lp0:pb2:fb64:mf=bt2 - 1100, not smaller than 1000: its chain stays\n"),
              std::string::npos)
        << text;
    EXPECT_FALSE(std::filesystem::exists(sample_folder_path(paths))) << "the samples are removed";
  }
}

// /fast judges no block above its whole_runs_above on a sample: it runs a few chains on the whole
// block (the most fast bytes, then with it the other LZMA codec and 7-Zip's own lc, lp, pb),
// before the other blocks' finishing, and takes only a strictly smaller one. The default
// finishes such a block as any other. Sizes by chain, for each case: what the block ends with.
TEST_F(block_stage_test, FastRunsAFewWholeChainsOnABlockTooLargeForItsSample) {
  struct large_case {
    const char* name;
    std::map<std::string, std::uint64_t> sizes;  // by codec text; any other chain 1000
    const char* kept;
  };
  const std::vector<large_case> cases = {
      {"the most fast bytes wins", {{"lzma2:lc2:lp0:pb1:fb273", 990}, {"lzma:lc2:lp0:pb1:fb273", 995}}, "lzma2:lc2:lp0:pb1:fb273"},
      {"a tie keeps the earlier", {{"lzma2:lc2:lp0:pb1:fb273", 990}, {"lzma:lc2:lp0:pb1:fb273", 990}}, "lzma2:lc2:lp0:pb1:fb273"},
      {"the other codec wins", {{"lzma2:lc2:lp0:pb1:fb273", 990}, {"lzma:lc2:lp0:pb1:fb273", 980}}, "lzma:lc2:lp0:pb1:fb273"},
      {"7-Zip's own lc, lp, pb win", {{"lzma2:lc3:lp0:pb2:fb273", 970}}, "lzma2:lc3:lp0:pb2:fb273"},
      {"none is smaller", {{"lzma2:lc3:lp0:pb2:fb273", 1000}, {"lzma2:lc2:lp0:pb1:fb273", 1001}}, "lzma2:lc2:lp0:pb1:fb219"},
  };
  for (const large_case& item : cases) {
    SCOPED_TRACE(item.name);
    table = {};
    group_entry& entry = add_group(record_of(filter_none, 0, codec_lzma2, 2, 0, 1), {"huge.dll"});
    entry.tuned_chain = method_chain{{}, codec_method::lzma_with(codec_lzma2, {2, 0, 1}, 219), {}};
    add_group(record_of(filter_none, 0, codec_lzma, 3, 0, 2), {"small.bin"});
    cost = [&](const run_request& request) -> sizes {
      const std::string codec = short_codec(request);
      if (const auto found = item.sizes.find(codec); found != item.sizes.end()) return found->second;
      return has(codec, "mf=bt2") ? 900 : 1000;
    };
    std::vector<block> blocks = make_blocks();
    blocks[0].entry.data_bytes = fast_whole_runs_above() + 1;
    const std::size_t from = runner.requests().size();
    const std::string text = finish(blocks, true);
    const std::string huge_list = paths.list_file(blocks[0].entry.list_number).filename().string();
    std::vector<std::string> huge_runs;
    std::size_t first_small_finishing = 0;
    const auto requests = runner.requests();
    for (std::size_t at = from; at < requests.size(); ++at) {
      if (has(requests[at].args.back(), huge_list)) {
        huge_runs.push_back(short_codec(requests[at]));
      } else if (at > from + 1 && first_small_finishing == 0) {
        first_small_finishing = huge_runs.size();
      }
    }
    EXPECT_EQ(huge_runs, (std::vector<std::string>{"lzma2:lc2:lp0:pb1:fb219", "lzma2:lc2:lp0:pb1:fb273",
                                                   "lzma:lc2:lp0:pb1:fb273", "lzma2:lc3:lp0:pb2:fb273"}))
        << text;
    EXPECT_EQ(first_small_finishing, huge_runs.size()) << "its whole runs come before the others' finishing";
    EXPECT_EQ(chain_label(blocks[0].chain, settings), item.kept) << text;
    EXPECT_TRUE(has(chain_label(blocks[1].chain, settings), "mf=bt2")) << "a small block is finished" << text;
    EXPECT_TRUE(has(text, format_text("Block 1: %" PRIu64 " bytes, more than /fast finishes on a sample: a few whole runs\n",
                                      fast_whole_runs_above() + 1)))
        << text;
  }
  // The default tries its whole finishing on it.
  table = {};
  add_group(record_of(filter_none, 0, codec_lzma, 3, 0, 2), {"huge.bin"});
  cost = [](const run_request& request) -> sizes { return has(short_codec(request), "mf=bt2") ? 900 : 1000; };
  std::vector<block> blocks = make_blocks();
  blocks[0].entry.data_bytes = fast_whole_runs_above() + 1;
  const std::size_t from = runner.requests().size();
  const std::string text = finish(blocks, false);
  EXPECT_GT(runner.requests().size() - from, 10u) << text;
  EXPECT_TRUE(has(chain_label(blocks[0].chain, settings), "mf=bt2")) << text;
}

// A PPMd block above whole_runs_above keeps its chain at /fast; an LZMA block runs none it
// has, no LZMA2 chain beyond its grid (lc + lp within 4), and 7-Zip's other order only for
// files of several types.
TEST(block_large_candidates, AreNoneForAnotherCodecNeverTheBlocksOwnAndOnlyAllowedChains) {
  search_settings settings;
  block ppmd_block;
  ppmd_block.chain.codec = codec_method::ppmd(6);
  EXPECT_TRUE(large_block_candidates(ppmd_block, settings).empty());
  const auto texts = [&](const block& item) {
    std::vector<std::string> codecs;
    for (const method_chain& chain : large_block_candidates(item, settings)) codecs.push_back(chain_label(chain, settings));
    return codecs;
  };
  block own_at_most;
  own_at_most.chain.codec = codec_method::lzma_with(codec_lzma, {3, 0, 2}, 273);
  EXPECT_EQ(texts(own_at_most), (std::vector<std::string>{"lzma2:lc3:lp0:pb2:fb273"}));
  block wide;
  wide.chain.codec = codec_method::lzma_with(codec_lzma, {4, 1, 0}, 64);
  EXPECT_EQ(texts(wide), (std::vector<std::string>{"lzma:lc4:lp1:pb0:fb273", "lzma:lc3:lp0:pb2:fb273"}));
  // Files of several types also try 7-Zip's other order; of one type they do not.
  wide.entry.members = {"a.dll", "b.dll"};
  EXPECT_EQ(texts(wide).size(), 2u);
  wide.entry.members = {"a.dll", "b.exe"};
  EXPECT_EQ(texts(wide), (std::vector<std::string>{"lzma:lc4:lp1:pb0:fb273", "lzma:lc3:lp0:pb2:fb273",
                                                   "lzma:lc4:lp1:pb0:fb273 (by type)"}));
}

// Behind BCJ2 the fast bytes of the two secondary streams are tried, one stream after the
// other (not at /fast); the chain taken carries them into the run that adds the block, and
// the block lines show them.
TEST_F(block_stage_test, BehindBcj2TheStreamsFastBytesAreFinishedAndCarriedIntoTheArchive) {
  for (const bool fast_level : {false, true}) {
    SCOPED_TRACE(fast_level ? "/fast" : "default");
    table = {};
    group_entry& entry = add_group(record_of(filter_bcj2, 0, codec_lzma, 3, 0, 2), {"bin/cp"});
    method_chain tuned{{filter_bcj2, 0}, codec_method::lzma_with(codec_lzma, {3, 0, 2}, 64), {}};
    tuned.bcj2_stream_fast_bytes = {128, 22};
    entry.tuned_chain = tuned;
    const std::size_t from = runner.requests().size();
    cost = [](const run_request& request) -> sizes {
      std::uint64_t size = 1000;
      if (has(argument_with(request, "-m3="), ":fb32")) size -= 3;
      if (has(argument_with(request, "-m2="), ":fb273")) size -= 2;
      return size;
    };
    std::vector<block> blocks = make_blocks();
    finish(blocks, fast_level);
    std::vector<std::string> stream_trials;
    const auto requests = runner.requests();
    for (std::size_t i = from + 1; i < requests.size(); ++i) {
      const std::string two = argument_with(requests[i], "-m2=");
      const std::string three = argument_with(requests[i], "-m3=");
      if (!has(two, ":fb128") || !has(three, ":fb22")) stream_trials.push_back(two.substr(two.rfind(':') + 1) + " " +
                                                                                three.substr(three.rfind(':') + 1));
    }
    if (fast_level) {
      EXPECT_TRUE(stream_trials.empty());
      continue;
    }
    // Stream 2 first (fb273 taken), then stream 3 from there (fb32 taken), in the coarse values' order.
    const std::vector<std::string> expected = {"fb16 fb22",   "fb32 fb22",   "fb64 fb22",    "fb192 fb22",
                                               "fb273 fb22",  "fb273 fb16",  "fb273 fb32",   "fb273 fb64",
                                               "fb273 fb128", "fb273 fb192", "fb273 fb273"};
    ASSERT_GE(stream_trials.size(), expected.size());
    stream_trials.resize(expected.size());
    EXPECT_EQ(stream_trials, expected);
    EXPECT_EQ(blocks[0].size, 995u);
    EXPECT_EQ(chain_label(blocks[0].chain, settings), "BCJ2 + lzma:lc3:lp0:pb2:fb64 (streams fb273, fb32)");

    archive_context& context = steps_context(1);
    ASSERT_TRUE(assemble_blocks(context, blocks, paths.tagged_archive("blocks")));
    const run_request added = runner.requests().back();
    EXPECT_TRUE(has(argument_with(added, "-m2="), ":fb273")) << argument_with(added, "-m2=");
    EXPECT_TRUE(has(argument_with(added, "-m3="), ":fb32")) << argument_with(added, "-m3=");
  }
}

// A block of several files tries 7-Zip's order by type ("-mqs=on") once; /fast only in a
// block of several types. Taken, it goes into the run that adds the block, and the block lines
// show it. A block of one file never tries it.
TEST_F(block_stage_test, ABlockOfSeveralFilesTriesTheOrderByTypeOnce) {
  for (const bool fast_level : {false, true}) {
    SCOPED_TRACE(fast_level ? "/fast" : "default");
    table = {};
    add_group(record_of(filter_none, 0, codec_ppmd, 6, 0, 0), {"a.txt", "b.png", "c.txt"});
    add_group(record_of(filter_none, 0, codec_ppmd, 6, 0, 0), {"d.txt"});
    add_group(record_of(filter_none, 0, codec_ppmd, 6, 0, 0), {"e.txt", "f.txt"});
    const std::size_t from = runner.requests().size();
    cost = [](const run_request& request) -> sizes {
      return argument_with(request, "-mqs") == "-mqs=on" ? 900 : 1000;
    };
    std::vector<block> blocks = make_blocks();
    const std::string text = finish(blocks, fast_level);
    std::set<std::uint32_t> sorted_lists;
    const auto requests = runner.requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
      if (!argument_with(requests[i], "-mqs").empty()) sorted_lists.insert(group_of(requests[i]));
    }
    // The blocks' lists are 4, 5 and 6; round one tries it, later runs of a block keep it.
    EXPECT_EQ(sorted_lists, fast_level ? (std::set<std::uint32_t>{4}) : (std::set<std::uint32_t>{4, 6}));
    EXPECT_TRUE(blocks[0].chain.order_by_type);
    EXPECT_FALSE(blocks[1].chain.order_by_type);
    EXPECT_EQ(blocks[2].chain.order_by_type, !fast_level);
    EXPECT_EQ(blocks[0].size, 900u);
    EXPECT_NE(text.find("Block 1: ppmd:o6:mem2048m (by type) - best: 900\n"), std::string::npos) << text;

    archive_context& context = steps_context(1);
    ASSERT_TRUE(assemble_blocks(context, blocks, paths.tagged_archive("blocks")));
    const auto added = runner.requests();
    EXPECT_EQ(argument_with(added[added.size() - 3], "-mqs"), "-mqs=on");
    EXPECT_EQ(argument_with(added[added.size() - 2], "-mqs"), "");
  }
}

}  // namespace
}  // namespace qm::testing
