// The gathering of the files of one type through the scripted runner: taken only when
// smaller, in bytes of one archive; no type of a small share; /fast's recordings framed
// differently and its samples of a large gathering; the type a file's name gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "assembly/blocks/block_gather.h"
#include "assembly/blocks/block_stage_fixture.h"
#include "search/fast_search.h"
#include "search/sampling.h"

namespace qm::testing {
namespace {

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
    archive_context& context = steps_context();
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
    remove_lists(lists, blocks);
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
    settings.level = level_of(r.fast ? level_id::fast : level_id::full);
    add_group(record_of(filter_delta, 4, codec_lzma, 0, 1, 2), {"chord.wav"});
    add_group(record_of(filter_delta, r.second_distance, codec_lzma, 0, 1, 2), {"tune.wav"});
    if (r.unframed_bytes > 0) add_group(record_of(filter_none, 0, codec_lzma, 0, 1, 2), {"table.wav"});
    cost = [](const run_request&) -> sizes { return 500; };
    std::vector<block> blocks = make_blocks();
    blocks[0].entry.data_bytes = blocks[1].entry.data_bytes = 100;
    if (r.unframed_bytes > 0) blocks[2].entry.data_bytes = r.unframed_bytes;
    archive_context& context = steps_context();
    ASSERT_TRUE(measure_blocks(context, blocks));
    block_lists lists{10, {}};  // after the blocks' own
    const std::size_t from = runner.requests().size();
    block_budget budget = block_budget::unbounded();
    gather_blocks(context, blocks, lists, budget, 0);
    EXPECT_EQ(runner.requests().size() > from, r.tried);
    remove_lists(lists, blocks);
  }
  settings.level = level_of(level_id::full);
}

// /fast judges the chains of a large gathering on a sample of the gathered files and runs the
// whole only with the sample's smallest; the default runs the whole with each chain.
TEST_F(block_stage_test, FastJudgesTheChainsOfALargeGatheringOnASample) {
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "/fast" : "default");
    table = {};
    settings.level = level_of(fast ? level_id::fast : level_id::full);
    add_group(record_of(filter_arm64, 0, codec_lzma, 0, 2, 2), {"arm64/libc.so"});
    add_group(record_of(filter_bcj, 0, codec_lzma, 3, 0, 2), {"x86/libc.so"});
    for (const char* name : {"arm64/libc.so", "x86/libc.so"}) {
      write_file(paths.item(name), std::string(fast_block_samples().above / 2 + (1u << 20), 'x'));
    }
    const auto on_sample = [](const run_request& request) { return request.args.back().find("type-") != std::string::npos; };
    // On the sample the x86 chain is the smaller; gathered, both halve the two blocks' 1000.
    cost = [&](const run_request& request) -> sizes {
      const bool bcj = has(argument_with(request, "-m0="), "bcj");
      if (on_sample(request)) return bcj ? 300 : 400;
      return group_of(request) >= 5 ? (bcj ? 480 : 490) : 500;
    };
    std::vector<block> blocks = make_blocks();
    archive_context& context = steps_context();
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
        EXPECT_EQ(requests[at].data_bytes, fast_block_samples().bytes) << "a sample's run counts its bytes";
      }
    }
    EXPECT_EQ(whole, fast ? std::vector<std::string>{"bcj"} : (std::vector<std::string>{"arm64", "bcj"}));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].chain.filter.id, filter_bcj);
    EXPECT_FALSE(std::filesystem::exists(sample_folder_path(paths))) << "the samples are removed";
    remove_lists(lists, blocks);
  }
  settings.level = level_of(level_id::full);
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
    archive_context& context = steps_context();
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
    remove_lists(lists, blocks);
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

// Gathering leaves out a type that holds less than a 64th of the input's bytes: its trials
// would compress every block it lies in for little.
TEST_F(block_stage_test, ATypeWithASmallShareOfTheBytesIsNotGathered) {
  for (const std::uint64_t icon_bytes : {100u, 1000u}) {
    SCOPED_TRACE(icon_bytes);
    table = {};
    add_group(record_of(filter_none, 0, codec_ppmd, 6, 0, 0), {"a.txt", "b.png"});
    add_group(record_of(filter_none, 0, codec_lzma, 4, 0, 0), {"c.dat", "d.png"});
    std::vector<block> blocks = make_blocks();
    archive_context& context = steps_context();
    ASSERT_TRUE(measure_blocks(context, blocks));
    block_lists lists{5, {}};
    // 20,000 + 2 x icon_bytes in all: a 64th is 315 or 343 bytes.
    block_budget budget(20000 + 2 * icon_bytes, level_of(level_id::full).blocks.budget,
                        {{"a.txt", 10000}, {"b.png", icon_bytes}, {"c.dat", 10000}, {"d.png", icon_bytes}});
    const std::size_t from = runner.requests().size();
    gather_blocks(context, blocks, lists, budget, 0);
    // The icons with each block's chain and each block's rest, or nothing.
    EXPECT_EQ(runner.requests().size() - from, icon_bytes == 1000u ? 4u : 0u);
    remove_lists(lists, blocks);
  }
}

}  // namespace
}  // namespace qm::testing
