/*
 * Runs the whole group pass against simulated archiver runs and checks which trials are made, in
 * what order, and which archive is left. Each test adds groups to the table, usually sets a cost
 * function that turns a request into the size its group adds, and calls run_pass with a level. The
 * requests recorded by the runner, the captured result lines and the files on disk are then
 * compared with what the costs imply. An LZMA group may first be re-evaluated over the lc, lp and
 * pb grids at fb 5, and its winner is then swept over fb; PPMd sweeps orders, and deflate takes a
 * single run.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "archiver/errors.h"
#include "assembly/assembly_fixture.h"

namespace qm::testing {
namespace {

namespace fs = std::filesystem;
using sizes = std::optional<std::uint64_t>;

constexpr std::uint8_t none = filter_none;

TEST_F(assembly_test, FirstGroupStandsAloneLaterGroupsAddToTheArchiveBuiltSoFar) {
  add_group(record_of(none, 0, codec_lzma2, 3, 0, 2), {"a.txt", "b.txt"});
  add_group(record_of(none, 0, codec_lzma2, 3, 0, 2), {"c.txt", "d.txt"});
  // Group 1 is smallest at fb 40 (900), group 2 adds 50 at its best, fb 30.
  cost = [](const run_request& request) -> sizes {
    const int fast_bytes = field_of(codec_of(request), "fb");
    if (group_of(request) == 1) return fast_bytes == 40 ? 900 : 950;
    return fast_bytes == 30 ? 50 : 70;
  };
  // The re-evaluation stays at fb 5, so group 2 reaches fb 30 only in its sweep, and this records
  // the archives present at that moment.
  std::set<std::string> during_group2_sweep;
  on_run = [&](const run_request& request) {
    if (group_of(request) == 2 && field_of(codec_of(request), "fb") == 30) during_group2_sweep = archives_present();
  };

  const fs::path result = run_pass(3);

  EXPECT_EQ(result, paths.best_archive());
  EXPECT_EQ(measure_size(result), 950u);  // the whole archive: group 1's 900 and group 2's 50
  for (const auto& run : runs_of(1)) {
    EXPECT_TRUE(base_of(run).empty()) << "the first group is measured alone";
    EXPECT_EQ(run.output, paths.test_archive());
    EXPECT_EQ(run.args[run.args.size() - 2], path_text(paths.test_archive()));
  }
  const auto group2 = runs_of(2);
  // The 300 runs are the re-evaluation: 9 * 5 * 5 = 225 for LZMA and 75 for LZMA2. The 269 are the
  // sweep, one for each fb from 5 to 273.
  ASSERT_EQ(group2.size(), 300u + 269u);
  for (std::size_t i = 0; i < group2.size(); ++i) {
    // The re-evaluation reads the best archive (it never changes it); the sweep, whose
    // winners replace the best archive, reads the earlier groups from the backup.
    const fs::path expected_base = i < 300 ? paths.best_archive() : paths.backup_archive();
    EXPECT_EQ(base_of(group2[i]), expected_base) << i;
    EXPECT_EQ(group2[i].output, paths.test_archive());
    EXPECT_EQ(group2[i].args[3], "-up1q1r2x1y2z1w2!" + path_text(paths.test_archive()));
  }
  // Both must exist during the sweep: once a winner has replaced the best archive, that archive
  // already contains group 2, and only the backup still holds the earlier groups alone.
  EXPECT_EQ(during_group2_sweep, (std::set<std::string>{"bkp", "best"}));
  // Group 1's sweep ends at 900 (fb 40); group 2's "best" sizes are whole-archive sizes.
  const auto lines = result_lines();
  // All grid points tie at fb 5, so the first one, LZMA with 0, 0, 0, goes into the sweep. The 950
  // at fb 30 can only be group 2's, since group 1 already had 950 at fb 5 and ties print no line.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "lzma - LC:0 LP:0 PB:0 FB: 40 - best: 900"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "lzma - LC:0 LP:0 PB:0 FB: 30 - best: 950"), lines.end());
  EXPECT_EQ(archives_present(), (std::set<std::string>{"best"}));
  EXPECT_FALSE(exists_no_follow(paths.list_file(1)));
  EXPECT_FALSE(exists_no_follow(paths.list_file(2)));
}

TEST_F(assembly_test, TiesKeepTheEarlierTrialAndLzmaKeepsATieAgainstLzma2) {
  add_group(record_of(none, 0, codec_lzma2, 3, 0, 2), {"a.txt", "b.txt"});
  // LZMA reaches 50 at lc3 lp0 pb2, and LZMA2 later ties with it at lc1 lp0 pb0. The colon in each
  // prefix keeps "lzma:" from matching "lzma2:".
  cost = [](const run_request& request) -> sizes {
    const std::string codec = codec_of(request);
    const int fb = field_of(codec, "fb"), lc = field_of(codec, "lc"), lp = field_of(codec, "lp"),
              pb = field_of(codec, "pb");
    if (fb == 5 && codec.rfind("lzma2:", 0) == 0) return (lc == 1 && lp == 0 && pb == 0) ? 50 : 60;
    if (fb == 5 && codec.rfind("lzma:", 0) == 0 && lc == 3 && lp == 0 && pb == 2) return 50;
    if (fb == 10 || fb == 11) return 40;  // equal: fb 10 stays
    if (fb == 200 || fb == 201) return 30;
    return 60;
  };

  run_pass(3);

  EXPECT_EQ(table.entries[0]->record.codec_id, codec_lzma);
  EXPECT_EQ(table.entries[0]->record.lc, 3);
  EXPECT_EQ(table.entries[0]->record.pb, 2);
  const auto runs = runs_of(1);
  ASSERT_EQ(runs.size(), 569u);
  // The first run after the 300 of the re-evaluation repeats the winner at fb 5 to open the sweep.
  EXPECT_EQ(codec_of(runs[300]), "lzma:lc3:lp0:pb2:fb5:d512m:mc4294967295");
  // The first two lines come from the LZMA grid and the third from the start of the sweep. The
  // LZMA2 grid prints none, as it never gets below 50; fb 11 and fb 201 print none because they
  // only tie.
  EXPECT_EQ(result_lines(), (std::vector<std::string>{
                                "lzma - LC:0 LP:0 PB:0 FB: 5 - best: 60",
                                "lzma - LC:3 LP:0 PB:2 FB: 5 - best: 50",
                                "lzma - LC:3 LP:0 PB:2 FB: 5 - best: 50",
                                "lzma - LC:3 LP:0 PB:2 FB: 10 - best: 40",
                                "lzma - LC:3 LP:0 PB:2 FB: 200 - best: 30",
                            }));
  EXPECT_EQ(measure_size(paths.best_archive()), 30u);
}

TEST_F(assembly_test, ReevaluationCoversBothGridsAndLzma2KeepsLcPlusLpWithinFour) {
  add_group(record_of(none, 0, codec_lzma, 3, 0, 2), {"a.txt"});
  run_pass(3);  // level 3 re-evaluates even a group of one file
  std::vector<std::string> lzma, lzma2;
  // Sorts the fb 5 runs by codec in the order they were made; the rest of the sweep is skipped.
  for (const auto& run : runs_of(1)) {
    const std::string codec = codec_of(run);
    if (field_of(codec, "fb") != 5 || run.args.empty()) continue;
    (codec.rfind("lzma2:", 0) == 0 ? lzma2 : lzma).push_back(codec);
  }
  // Pass 1 plus the sweep's own fb 5 run; pass 2 exactly.
  EXPECT_EQ(lzma.size(), 225u + 1u);
  // There are 15 pairs with lc + lp of at most 4, each tried with 5 values of pb.
  ASSERT_EQ(lzma2.size(), 75u);
  for (const auto& codec : lzma2) EXPECT_LE(field_of(codec, "lc") + field_of(codec, "lp"), 4) << codec;
  EXPECT_EQ(lzma.front(), "lzma:lc0:lp0:pb0:fb5:d512m:mc4294967295");
  // Index 224 is the last point of the LZMA grid, with pb, lp and lc all at their maximum.
  EXPECT_EQ(lzma[224], "lzma:lc8:lp4:pb4:fb5:d512m:mc4294967295");
}

TEST_F(assembly_test, WhetherAGroupIsReevaluatedDependsOnLevelAndFileCount) {
  struct row {
    std::int32_t level;
    std::vector<std::string> files;
    std::size_t runs;
  };
  // 269 runs mean the sweep alone, 569 mean a re-evaluation before it. At level 1, one file gives
  // the former and three files the latter, while level 3 re-evaluates a single file too.
  for (const row& r : {row{1, {"a"}, 269}, row{2, {"a"}, 269}, row{1, {"a", "b", "c"}, 569}, row{3, {"a"}, 569},
                       row{0, {std::string(1100, 'x')}, 569}}) {  // a long line counts as two pieces
    SCOPED_TRACE(r.level);
    table = {};
    // The runner keeps the requests of earlier rows, so each row counts from here.
    const std::size_t before = runner.requests().size();
    add_group(record_of(none, 0, codec_lzma2, 3, 0, 2), r.files);
    run_pass(r.level);
    EXPECT_EQ(runner.requests().size() - before, r.runs);
    remove_file(paths.best_archive());
  }
}

// A single run leaves nothing to compare, so the pass reads the best archive directly and no
// backup appears next to it. The sizes add up to 1000 + 234 = 1234.
TEST_F(assembly_test, LaterDeflateGroupIsAddedInOneRunWithoutBackup) {
  add_group(record_of(none, 0, codec_lzma2, 3, 0, 2), {"a.txt", "b.txt"});
  add_group(record_of(filter_bcj, 0, codec_deflate, 0, 0, 0), {"c.bin"});
  cost = [](const run_request& request) -> sizes { return group_of(request) == 1 ? 1000 : 234; };
  std::set<std::string> during;
  on_run = [&](const run_request& request) {
    if (group_of(request) == 2) during = archives_present();
  };

  run_pass(3);

  const auto runs = runs_of(2);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(base_of(runs[0]), paths.best_archive());
  EXPECT_EQ(argument_with(runs[0], "-m0="), "-m0=bcj");
  EXPECT_EQ(argument_with(runs[0], "-m1="), "-m1=deflate:pass15:fb258");
  // An empty result means the switch is absent, as expected for a group that has a filter.
  EXPECT_EQ(argument_with(runs[0], "-mf="), "");
  EXPECT_EQ(during, (std::set<std::string>{"best"}));
  EXPECT_EQ(result_lines().back(), "Deflate - best: 1234");  // the whole archive
  EXPECT_EQ(measure_size(paths.best_archive()), 1234u);
  EXPECT_EQ(archives_present(), (std::set<std::string>{"best"}));
}

TEST_F(assembly_test, PpmdGroupSweepsAllOrdersOrOnlyItsOwn) {
  struct row {
    std::int32_t level;
    std::size_t runs;
    std::vector<std::string> lines;
    const char* first_prefix;
  };
  // Orders 6, 13, 20 and 27 tie at 494: the earliest stays.
  cost = [](const run_request& request) -> sizes { return 500 - field_of(codec_of(request), "o") % 7; };
  const row rows[] = {
      {1, 1, {"PPMD - o:6 - best: 494"}, "  0.0% \r"},  // a single order has no fraction: 0.0
      {3, 31,
       {"PPMD - o:2 - best: 498", "PPMD - o:3 - best: 497", "PPMD - o:4 - best: 496", "PPMD - o:5 - best: 495",
        "PPMD - o:6 - best: 494"},
       "  0.0% \r"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.level);
    table = {};
    // Moves the start of the checked output, so lines printed for the previous row are not counted
    // again.
    capture_from = capture.out().size();
    const std::size_t before = runner.requests().size();
    add_group(record_of(none, 0, codec_ppmd, 6, 0, 0), {"notes.txt"});
    run_pass(r.level);
    const auto requests = runner.requests();
    ASSERT_EQ(requests.size() - before, r.runs);
    // Level 1 tries just the record's order, 6. Level 3 makes 31 runs from order 2, so the last
    // index, 30, is order 32.
    const int first_order = r.runs == 1 ? 6 : 2;
    for (std::size_t i = 0; i < r.runs; ++i) {
      EXPECT_EQ(codec_of(requests[before + i]), "ppmd:o" + std::to_string(first_order + i) + ":mem2048m");
    }
    EXPECT_EQ(result_lines(), r.lines);
    const std::string out = capture.out().substr(capture_from);
    // Progress has to start at 0.0% directly after the file list.
    EXPECT_NE(out.find(std::string("notes.txt\n") + r.first_prefix), std::string::npos);
    EXPECT_EQ(measure_size(paths.best_archive()), 494u);
    // For PPMd this field holds the order. It was 6 before the sweep, and 6 also wins, so the
    // level 1 and level 3 rows expect the same value.
    EXPECT_EQ(table.entries[0]->record.lc, 6);  // the sweep records nothing
    remove_file(paths.best_archive());
  }
  EXPECT_NE(capture.out().find("100.0% \r"), std::string::npos);  // order 32 of 2..32
}

}  // namespace
}  // namespace qm::testing
