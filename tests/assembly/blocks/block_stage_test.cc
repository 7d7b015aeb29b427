// The block stage through the scripted runner: the order in which it finishes a block's
// method, that only a strictly smaller chain is taken, the rounds that walk a changed block
// again, that /j changes nothing, what a reader target keeps it from trying, and how the
// blocks are added into one archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <atomic>
#include <cinttypes>
#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "assembly/blocks/block.h"
#include "assembly/blocks/block_archive.h"
#include "assembly/blocks/block_budget.h"
#include "assembly/blocks/block_chain.h"
#include "assembly/blocks/block_filters.h"
#include "assembly/blocks/block_finish.h"
#include "assembly/blocks/block_gather.h"
#include "assembly/blocks/block_lists.h"
#include "assembly/blocks/block_merge.h"
#include "assembly/blocks/block_split.h"
#include "assembly/blocks/block_start.h"
#include "assembly/blocks/block_trials.h"
#include "assembly/group/assembly_fixture.h"
#include "search/fast_search.h"
#include "search/sampling.h"

namespace qm::testing {
namespace {

using sizes = std::optional<std::uint64_t>;

// The codec text of a run without the dictionary and the cycles every run shares (bounded
// cycles stay).
std::string short_codec(const run_request& request) {
  std::string codec = codec_of(request);
  for (const std::string common : {":d512m", ":mc4294967295"}) {
    if (const auto at = codec.find(common); at != std::string::npos) codec.erase(at, common.size());
  }
  return codec;
}

bool has(const std::string& codec, const std::string& part) { return codec.find(part) != std::string::npos; }

// A run of the merging's quick look: its codec has few fast bytes and hash chains.
bool quick_look(const run_request& request) {
  return std::any_of(request.args.begin(), request.args.end(),
                     [](const std::string& arg) { return has(arg, "fb32:mf=hc4"); });
}

// A file's decision as the block stage reads it: its item and its own record.
file_decision decided(std::string item, const param_record& record) { return {std::move(item), 0, record}; }

// The first blocks' list files, as the stage writes them; a test removes them by its blocks.
void write_block_lists(const archive_paths& paths, const std::vector<block>& blocks) {
  block_lists written;
  for (const block& item : blocks) write_block_list(paths, item, written);
}
void remove_block_lists(const archive_paths& paths, const std::vector<block>& blocks) {
  for (const block& item : blocks) remove_file(paths.list_file(item.entry.list_number));
}

class block_stage_test : public assembly_test {
 protected:
  std::vector<block> make_blocks() {
    std::vector<block> blocks = blocks_from_groups(table, {}, static_cast<std::uint32_t>(table.entries.size() + 1));
    write_block_lists(paths, blocks);
    return blocks;
  }

  // Measures and finishes the blocks with `jobs` runs at once; returns the lines printed.
  std::string finish(std::vector<block>& blocks, bool fast_level, unsigned jobs = 1,
                     block_budget budget = block_budget::unbounded()) {
    trial_engine engine(runner, capture.get(), jobs, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
    const std::size_t from = capture.out().size();
    EXPECT_TRUE(measure_blocks(context, blocks));
    finish_blocks(context, blocks, fast_level, budget);
    return capture.out().substr(from);
  }

  std::vector<std::string> codecs_run(std::size_t from = 0) const {
    std::vector<std::string> codecs;
    const auto requests = runner.requests();
    for (std::size_t i = from; i < requests.size(); ++i) codecs.push_back(short_codec(requests[i]));
    return codecs;
  }
};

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
    // Later trials end first.
    std::atomic<int> counter{0};
    runner.delay = [&](const run_request&) { return std::chrono::milliseconds(counter++ % 3 == 0 ? 6 : 0); };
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
    std::atomic<int> counter{0};
    runner.delay = [&](const run_request&) { return std::chrono::milliseconds(counter++ % 3 == 0 ? 6 : 0); };
    std::vector<block> blocks = make_blocks();
    trial_engine engine(runner, capture.get(), jobs, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
    const std::size_t from = capture.out().size();
    block_lists lists{7, {}};
    block_budget budget = block_budget::unbounded();
    ASSERT_TRUE(measure_blocks(context, blocks));
    const std::size_t joined =
        gather_blocks(context, blocks, lists, budget, 0) + merge_blocks(context, blocks, lists, budget, 0);
    choose_block_filters(context, blocks, decisions, false, budget);
    split_blocks(context, blocks, decisions, lists, budget, 0);
    finish_blocks(context, blocks, false, budget);
    EXPECT_GT(joined, 0u);
    std::string text;
    for (const auto& line : visible_lines(capture.out().substr(from))) text += line + "\n";
    for (const auto& item : blocks) {
      for (const auto& member : item.entry.members) text += member + " ";
      for (const auto& part : item.chain.switches(settings)) text += part + " ";
      text += std::to_string(*item.size) + "\n";
    }
    outcomes.push_back(text);
    remove_written_lists(paths, lists);
    remove_block_lists(paths, blocks);
  }
  EXPECT_EQ(outcomes[0], outcomes[1]);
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

// The blocks go one update run each into one archive, each with its own chain, the first
// into a new archive and every later one from the archive the one before made.
TEST_F(block_stage_test, TheBlocksAreAddedOneRunEachWithTheirOwnChains) {
  add_group(record_of(filter_delta, 4, codec_lzma, 0, 2, 2), {"a.wav"});
  add_group(record_of(filter_none, 0, codec_ppmd, 8, 0, 0), {"b.txt", "c.txt"});
  cost = [](const run_request& request) -> sizes { return group_of(request) == 3 ? 300 : 200; };
  std::vector<block> blocks = make_blocks();
  blocks[0].chain.codec.match_finder = "bt2";
  trial_engine engine(runner, capture.get(), 2, std::numeric_limits<std::uint64_t>::max());
  archive_context context{settings, paths, engine, capture.get()};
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
    trial_engine engine(runner, capture.get(), 2, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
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

// The files of one type in several blocks are gathered into one block, tried with each of
// those blocks' chains; taken only when it and the rests of the blocks are strictly smaller.
TEST_F(block_stage_test, FilesOfOneTypeAreGatheredOnlyWhenSmaller) {
  for (const std::uint64_t rest : {300u, 450u}) {
    SCOPED_TRACE(rest);
    table = {};
    add_group(record_of(filter_none, 0, codec_ppmd, 6, 0, 0), {"text/a.txt", "icons/b.png"});  // list 4
    add_group(record_of(filter_none, 0, codec_lzma, 4, 0, 0), {"icons/c.PNG", "icons/d.png"});  // list 5
    add_group(record_of(filter_bcj2, 0, codec_lzma2, 3, 0, 2), {"bin/ls"});                     // list 6
    cost = [&](const run_request& request) -> sizes {
      switch (group_of(request)) {
        case 7:
          return rest;  // a.txt, the rest of the first block
        case 8:
          return has(short_codec(request), "ppmd") ? 700 : 600;  // the three icons
        default:
          return 500;
      }
    };
    std::vector<block> blocks = make_blocks();
    trial_engine engine(runner, capture.get(), 2, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
    ASSERT_TRUE(measure_blocks(context, blocks));
    block_lists lists{7, {}};
    const std::size_t from = runner.requests().size();
    block_budget budget = block_budget::unbounded();
    EXPECT_EQ(gather_blocks(context, blocks, lists, budget, 0), rest == 300u ? 1u : 0u);
    // The icons with each block's chain, and the first block's rest; nothing for bin/ls.
    EXPECT_EQ(runner.requests().size() - from, 3u);
    if (rest == 300u) {
      ASSERT_EQ(blocks.size(), 3u);
      EXPECT_EQ(blocks[0].entry.members, (std::vector<std::string>{"icons/b.png", "icons/c.PNG", "icons/d.png"}));
      EXPECT_EQ(blocks[0].size, 600u);
      EXPECT_EQ(blocks[0].chain.codec.codec, codec_lzma);
      EXPECT_EQ(blocks[1].entry.members, std::vector<std::string>{"text/a.txt"});
      EXPECT_EQ(blocks[1].size, 300u);
      EXPECT_EQ(blocks[2].entry.members, std::vector<std::string>{"bin/ls"});
    } else {
      ASSERT_EQ(blocks.size(), 3u);
      EXPECT_EQ(blocks[0].entry.members, (std::vector<std::string>{"text/a.txt", "icons/b.png"}));
      EXPECT_EQ(blocks[1].size, 500u);
    }
    remove_written_lists(paths, lists);
    remove_block_lists(paths, blocks);
  }
}

// /fast does not gather recordings whose blocks frame them differently (Delta of different
// distances) where those blocks hold half of the bytes or more; of one distance, beside a
// larger block without Delta, and at the default level, they are tried.
TEST_F(block_stage_test, FastGathersNoRecordingsFramedDifferently) {
  struct row {
    bool fast;
    std::uint8_t second_distance;
    std::uint64_t unframed_bytes;  // a third block of the type, without Delta; 0: none
    bool tried;
  };
  for (const row& r : {row{true, 2, 0, false}, row{true, 4, 0, true}, row{false, 2, 0, true}, row{true, 2, 200, false},
                       row{true, 2, 201, true}}) {
    SCOPED_TRACE(std::string(r.fast ? "/fast" : "default") + " Delta " + std::to_string(r.second_distance) + ", " +
                 std::to_string(r.unframed_bytes) + " bytes without");
    table = {};
    settings.fast = r.fast;
    add_group(record_of(filter_delta, 4, codec_lzma, 0, 1, 2), {"chord.wav"});
    add_group(record_of(filter_delta, r.second_distance, codec_lzma, 0, 1, 2), {"tune.wav"});
    if (r.unframed_bytes > 0) add_group(record_of(filter_none, 0, codec_lzma, 0, 1, 2), {"table.wav"});
    cost = [](const run_request&) -> sizes { return 500; };
    std::vector<block> blocks = make_blocks();
    blocks[0].entry.data_bytes = blocks[1].entry.data_bytes = 100;
    if (r.unframed_bytes > 0) blocks[2].entry.data_bytes = r.unframed_bytes;
    trial_engine engine(runner, capture.get(), 2, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
    ASSERT_TRUE(measure_blocks(context, blocks));
    block_lists lists{10, {}};  // after the blocks' own
    const std::size_t from = runner.requests().size();
    block_budget budget = block_budget::unbounded();
    gather_blocks(context, blocks, lists, budget, 0);
    EXPECT_EQ(runner.requests().size() > from, r.tried);
    remove_written_lists(paths, lists);
    remove_block_lists(paths, blocks);
  }
  settings.fast = false;
}

// /fast judges the chains of a large gathering on a sample of the gathered files and runs the
// whole only with the sample's smallest; the default runs the whole with each chain.
TEST_F(block_stage_test, FastJudgesTheChainsOfALargeGatheringOnASample) {
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "/fast" : "default");
    table = {};
    settings.fast = fast;
    add_group(record_of(filter_arm64, 0, codec_lzma, 0, 2, 2), {"arm64/libc.so"});
    add_group(record_of(filter_bcj, 0, codec_lzma, 3, 0, 2), {"x86/libc.so"});
    for (const char* name : {"arm64/libc.so", "x86/libc.so"}) {
      write_file(paths.item(name), std::string(fast_sample_above / 2 + (1u << 20), 'x'));
    }
    const auto on_sample = [](const run_request& request) { return request.args.back().find("type-") != std::string::npos; };
    // On the sample the x86 chain is the smaller; gathered, both halve the two blocks' 1000.
    cost = [&](const run_request& request) -> sizes {
      const bool bcj = has(argument_with(request, "-m0="), "bcj");
      if (on_sample(request)) return bcj ? 300 : 400;
      return group_of(request) >= 5 ? (bcj ? 480 : 490) : 500;
    };
    std::vector<block> blocks = make_blocks();
    trial_engine engine(runner, capture.get(), 2, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
    ASSERT_TRUE(measure_blocks(context, blocks));
    block_lists lists{5, {}};
    const std::size_t from = runner.requests().size();
    block_budget budget = block_budget::unbounded();
    EXPECT_EQ(gather_blocks(context, blocks, lists, budget, 0), 1u);
    std::size_t sampled = 0;
    std::vector<std::string> whole;
    const auto requests = runner.requests();
    for (std::size_t at = from; at < requests.size(); ++at) {
      if (on_sample(requests[at])) {
        ++sampled;
      } else {
        whole.push_back(argument_with(requests[at], "-m0=").substr(4));
      }
    }
    EXPECT_EQ(sampled, fast ? 2u : 0u);
    for (std::size_t at = from; at < requests.size(); ++at) {
      if (on_sample(requests[at])) {
        EXPECT_EQ(requests[at].data_bytes, fast_sample_bytes) << "a sample's run counts its bytes";
      }
    }
    EXPECT_EQ(whole, fast ? std::vector<std::string>{"bcj"} : (std::vector<std::string>{"arm64", "bcj"}));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].chain.filter.id, filter_bcj);
    EXPECT_FALSE(std::filesystem::exists(sample_folder_path(paths))) << "the samples are removed";
    remove_written_lists(paths, lists);
    remove_block_lists(paths, blocks);
  }
  settings.fast = false;
}

// Gathering counts each block less one archive's fixed cost: two icons' blocks gathered into
// one save 40 bytes as archives of their own, but cost 20 as blocks of one archive.
TEST_F(block_stage_test, AGatheringCountsTheBytesItsBlocksHoldInOneArchive) {
  for (const std::uint64_t archive_cost : {0u, 60u}) {
    SCOPED_TRACE(archive_cost);
    table = {};
    add_group(record_of(filter_none, 0, codec_ppmd, 6, 0, 0), {"a.png"});  // list 3
    add_group(record_of(filter_none, 0, codec_lzma, 4, 0, 0), {"b.png"});  // list 4
    cost = [](const run_request& request) -> sizes { return group_of(request) == 5 ? 960 : 500; };
    std::vector<block> blocks = make_blocks();
    trial_engine engine(runner, capture.get(), 2, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
    ASSERT_TRUE(measure_blocks(context, blocks));
    block_lists lists{5, {}};
    const std::size_t printed = capture.out().size();
    block_budget budget = block_budget::unbounded();
    EXPECT_EQ(gather_blocks(context, blocks, lists, budget, archive_cost), archive_cost == 0 ? 1u : 0u);
    EXPECT_EQ(blocks.size(), archive_cost == 0 ? 1u : 2u);
    const std::string line =
        archive_cost == 0 ? "ppmd:o6:mem2048m - 960 bytes in the archive, the rests 0, apart 1000: gathered\n"
                          : "ppmd:o6:mem2048m - 900 bytes in the archive, the rests 0, apart 880: left in their blocks\n";
    EXPECT_NE(capture.out().find(line, printed), std::string::npos) << capture.out().substr(printed);
    remove_written_lists(paths, lists);
    remove_block_lists(paths, blocks);
  }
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
  trial_engine engine(runner, capture.get(), 2, std::numeric_limits<std::uint64_t>::max());
  archive_context context{settings, paths, engine, capture.get()};
  ASSERT_TRUE(measure_blocks(context, blocks));
  keeps_sizes memo;
  const memo_in_use installed(engine, memo);
  const std::size_t from = runner.requests().size();
  const std::size_t printed = capture.out().size();
  EXPECT_EQ(measure_archive_cost(context, blocks), 60u);
  const auto requests = runner.requests();
  ASSERT_EQ(requests.size() - from, 2u);
  EXPECT_EQ(group_of(requests[from]), 5u);
  EXPECT_EQ(group_of(requests[from + 1]), 6u);
  EXPECT_FALSE(base_of(requests[from + 1]).empty());
  EXPECT_EQ(engine.memo(), &memo);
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
  trial_engine engine(runner, capture.get(), 2, std::numeric_limits<std::uint64_t>::max());
  archive_context context{settings, paths, engine, capture.get()};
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
  remove_written_lists(paths, lists);
  remove_block_lists(paths, blocks);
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
    trial_engine engine(runner, capture.get(), 2, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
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
    remove_written_lists(paths, lists);
    remove_block_lists(paths, blocks);
  }
}

// A chain's filters are judged together: each in front of the codec, and how many the reader
// decodes in one chain.
TEST(block_chain, IsAllowedWhenTheTargetDecodesTheWholeChain) {
  const auto chain = [](std::vector<filter_choice> filters, std::uint8_t codec) {
    return with_filters(method_chain{{}, codec_method::lzma_with(codec, {3, 0, 2}, 64), {}}, std::move(filters));
  };
  struct row {
    method_chain chain;
    bool by_any, by_1602, by_libarchive;
  };
  const row rows[] = {
      {chain({{filter_arm, 0}, {filter_ppc, 0}}, codec_lzma2), true, true, false},
      {chain({{filter_arm, 0}}, codec_lzma2), true, true, true},
      {chain({{filter_arm, 0}}, codec_lzma), true, true, false},
      {chain({{filter_arm64, 0}, {filter_ppc, 0}}, codec_lzma2), true, false, false},
      {chain({}, codec_lzma2), true, true, true},
  };
  for (const row& r : rows) {
    search_settings settings;
    SCOPED_TRACE(chain_label(r.chain, settings));
    EXPECT_EQ(block_chain_allowed(settings, r.chain), r.by_any);
    settings.compat = parse_reader_target("1602");
    EXPECT_EQ(block_chain_allowed(settings, r.chain), r.by_1602);
    settings.compat = parse_reader_target("libarchive");
    EXPECT_EQ(block_chain_allowed(settings, r.chain), r.by_libarchive);
  }
}

TEST(block_file_type, IsTheLastSuffixThatIsNotANumber) {
  const std::pair<const char*, const char*> cases[] = {
      {"lib/arm64/libgcc_s.so.1", "so"}, {"icons/48/Printer.PNG", "png"}, {"a.tar.gz", "gz"},
      {"text/LGPL-2.1", ""},             {"bin/ls", ""},                  {"home/.profile", ""},
      {"conf.d/readme", ""},             {"x.", ""},
  };
  for (const auto& [item, type] : cases) EXPECT_EQ(file_type(item), type) << item;
}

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
    trial_engine engine(runner, capture.get(), 2, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
    ASSERT_TRUE(measure_blocks(context, blocks));
    const std::size_t from = runner.requests().size();
    block_budget budget = block_budget::unbounded();
    EXPECT_EQ(choose_block_filters(context, blocks, decisions, fast_level, budget), 1u);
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
    std::vector<block> blocks = blocks_from_groups(table, {}, 2);
    write_block_lists(paths, blocks);
    trial_engine engine(runner, capture.get(), 2, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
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
  settings.fast = true;
  add_group(record_of(filter_none, 0, codec_lzma2, 3, 0, 2), {"a.txt", "b.wav"});
  cost = [](const run_request& request) -> sizes { return group_of(request) == 2 ? 1000 : 100; };
  std::vector<block> blocks = blocks_from_groups(table, {}, 2);
  write_block_lists(paths, blocks);
  trial_engine engine(runner, capture.get(), 2, std::numeric_limits<std::uint64_t>::max());
  archive_context context{settings, paths, engine, capture.get()};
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
    std::atomic<int> counter{0};
    runner.delay = [&](const run_request&) { return std::chrono::milliseconds(counter++ % 3 == 0 ? 6 : 0); };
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

// /fast judges an LZMA block above fast_sample_above on a sample of its data and runs the
// chain the sample chose on the whole block once: taken only when smaller there. A PPMd block
// of that size is judged whole (an order chosen on pieces misleads).
TEST_F(block_stage_test, FastFinishesALargeLzmaBlockOnASampleAndConfirmsItsChoiceOnTheWhole) {
  const std::uint64_t large = fast_sample_above + (1u << 20);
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

// /fast judges no block above fast_finish_most on a sample: it runs a few chains on the whole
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
    blocks[0].entry.data_bytes = fast_finish_most + 1;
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
                                      fast_finish_most + 1)))
        << text;
  }
  // The default tries its whole finishing on it.
  table = {};
  add_group(record_of(filter_none, 0, codec_lzma, 3, 0, 2), {"huge.bin"});
  cost = [](const run_request& request) -> sizes { return has(short_codec(request), "mf=bt2") ? 900 : 1000; };
  std::vector<block> blocks = make_blocks();
  blocks[0].entry.data_bytes = fast_finish_most + 1;
  const std::size_t from = runner.requests().size();
  const std::string text = finish(blocks, false);
  EXPECT_GT(runner.requests().size() - from, 10u) << text;
  EXPECT_TRUE(has(chain_label(blocks[0].chain, settings), "mf=bt2")) << text;
}

// A PPMd block above fast_finish_most keeps its chain at /fast; an LZMA block runs none it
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

    trial_engine engine(runner, capture.get(), 1, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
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

    trial_engine engine(runner, capture.get(), 1, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
    ASSERT_TRUE(assemble_blocks(context, blocks, paths.tagged_archive("blocks")));
    const auto added = runner.requests();
    EXPECT_EQ(argument_with(added[added.size() - 3], "-mqs"), "-mqs=on");
    EXPECT_EQ(argument_with(added[added.size() - 2], "-mqs"), "");
  }
}

// A chain of several filters names each in front of the codec, numbered in order.
TEST(block_chain, SeveralFiltersComeBeforeTheCodecInOrder) {
  search_settings settings;
  method_chain chain{{filter_armt, 0}, codec_method::lzma_with(codec_lzma, {3, 0, 2}, 64), {}};
  chain.more_filters = {{filter_riscv, 0}, {filter_ppc, 0}};
  EXPECT_EQ(chain.switches(settings), (std::vector<std::string>{"-m0=armt", "-m1=riscv", "-m2=ppc",
                                                                "-m3=lzma:lc3:lp0:pb2:fb64:d512m:mc4294967295"}));
  EXPECT_EQ(chain_label(chain, settings), "ARMT + RISCV + PPC + lzma:lc3:lp0:pb2:fb64");
  // Each filter once; BCJ2 gives way to BCJ only beside another filter.
  const method_chain codec_only{{}, codec_method::lzma_with(codec_lzma, {3, 0, 2}, 64), {}};
  const std::pair<std::vector<filter_choice>, const char*> cases[] = {
      {{{filter_bcj2, 0}, {filter_bcj2, 0}}, "BCJ2 + lzma:lc3:lp0:pb2:fb64"},
      {{{filter_bcj2, 0}, {filter_arm64, 0}}, "BCJ + ARM64 + lzma:lc3:lp0:pb2:fb64"},
      {{{filter_bcj2, 0}, {filter_bcj, 0}, {filter_bcj2, 0}}, "BCJ + lzma:lc3:lp0:pb2:fb64"},
  };
  for (const auto& [filters, label] : cases) EXPECT_EQ(chain_label(with_filters(codec_only, filters), settings), label);
}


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
  trial_engine engine(runner, capture.get(), 2, std::numeric_limits<std::uint64_t>::max());
  archive_context context{settings, paths, engine, capture.get()};
  block_lists lists{7, {}};
  block_budget budget = block_budget::unbounded();
  ASSERT_TRUE(measure_blocks(context, blocks));
  gather_blocks(context, blocks, lists, budget, 0);
  EXPECT_EQ(merge_blocks(context, blocks, lists, budget, 0), 1u);
  choose_block_filters(context, blocks, decisions, false, budget);
  split_blocks(context, blocks, decisions, lists, budget, 0);
  finish_blocks(context, blocks, false, budget);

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
  remove_written_lists(paths, lists);
  remove_block_lists(paths, blocks);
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
    std::atomic<int> counter{0};
    runner.delay = [&](const run_request&) { return std::chrono::milliseconds(counter++ % 3 == 0 ? 6 : 0); };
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
    trial_engine engine(runner, capture.get(), 2, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
    ASSERT_TRUE(measure_blocks(context, blocks));
    block_lists lists{static_cast<std::uint32_t>(2 * holders + 1), {}};
    block_budget budget = block_budget::unbounded();
    const std::size_t from = runner.requests().size();
    EXPECT_EQ(merge_blocks(context, blocks, lists, budget, 0), 0u);
    // Eight blocks: a quick look at each alone and at the 28 pairs joined; nine: none.
    EXPECT_EQ(runner.requests().size() - from, holders == 8u ? 8u + 28u : 0u);
    remove_written_lists(paths, lists);
    remove_block_lists(paths, blocks);
  }
}

// Gathering leaves out a type that holds less than a 64th of the input's bytes: its trials
// would compress every block it lies in for little.
TEST_F(block_stage_test, ATypeWithASmallShareOfTheBytesIsNotGathered) {
  for (const std::uint64_t icon_bytes : {100u, 1000u}) {
    SCOPED_TRACE(icon_bytes);
    table = {};
    add_group(record_of(filter_none, 0, codec_ppmd, 6, 0, 0), {"a.txt", "b.png"});
    add_group(record_of(filter_none, 0, codec_lzma, 4, 0, 0), {"c.dat", "d.png"});
    std::vector<block> blocks = make_blocks();
    trial_engine engine(runner, capture.get(), 2, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
    ASSERT_TRUE(measure_blocks(context, blocks));
    block_lists lists{5, {}};
    // 20,000 + 2 x icon_bytes in all: a 64th is 315 or 343 bytes.
    block_budget budget(20000 + 2 * icon_bytes, default_block_budget,
                        {{"a.txt", 10000}, {"b.png", icon_bytes}, {"c.dat", 10000}, {"d.png", icon_bytes}});
    const std::size_t from = runner.requests().size();
    gather_blocks(context, blocks, lists, budget, 0);
    // The icons with each block's chain and each block's rest, or nothing.
    EXPECT_EQ(runner.requests().size() - from, icon_bytes == 1000u ? 4u : 0u);
    remove_written_lists(paths, lists);
    remove_block_lists(paths, blocks);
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
    trial_engine engine(runner, capture.get(), 2, std::numeric_limits<std::uint64_t>::max());
    archive_context context{settings, paths, engine, capture.get()};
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
    remove_written_lists(paths, lists);
    remove_block_lists(paths, blocks);
  }
}

}  // namespace
}  // namespace qm::testing
