#include <gtest/gtest.h>

#include <algorithm>

#include "base/errors.h"
#include "assembly/group/assembly_fixture.h"
#include "assembly/group/codec_cycle.h"
#include "search/grouping.h"

namespace qm::testing {
namespace {

namespace fs = std::filesystem;
using sizes = std::optional<std::uint64_t>;

constexpr std::uint8_t none = filter_none;

// Both groups have two files and level 3, so each makes 300 re-evaluation runs and then 269 sweep
// runs. The index 300 in group 2's runs is therefore where its base changes from the best archive
// to the backup.
TEST_F(assembly_test, FirstGroupStandsAloneLaterGroupsAddToTheArchiveBuiltSoFar) {
  add_group(record_of(none, 0, codec_lzma2, 3, 0, 2), {"a.txt", "b.txt"});
  add_group(record_of(none, 0, codec_lzma2, 3, 0, 2), {"c.txt", "d.txt"});
  // Group 1 is smallest at fb 40 (900), group 2 adds 50 at its best, fb 30.
  cost = [](const run_request& request) -> sizes {
    const int fast_bytes = field_of(codec_of(request), "fb");
    if (group_of(request) == 1) return fast_bytes == 40 ? 900 : 950;
    return fast_bytes == 30 ? 50 : 70;
  };
  std::set<std::string> during_group2_sweep;
  on_run = [&](const run_request& request) {
    // The re-evaluation stays at fb 5, so fb 30 is met only in the sweep, when the backup must
    // exist beside the best archive.
    if (group_of(request) == 2 && field_of(codec_of(request), "fb") == 30) during_group2_sweep = archives_present();
  };

  const fs::path result = run_pass(3);

  EXPECT_EQ(result, paths.best_archive());
  EXPECT_EQ(measure_size(result), 950u);  // the whole archive: group 1's 900 and group 2's 50
  for (const auto& run : runs_of(1)) {
    EXPECT_TRUE(base_of(run).empty()) << "the first group is measured alone";
    EXPECT_EQ(run.output, paths.test_archive());
    // The archive is the last argument but one; the list file follows it.
    EXPECT_EQ(run.args[run.args.size() - 2], path_text(paths.test_archive()));
  }
  const auto group2 = runs_of(2);
  ASSERT_EQ(group2.size(), 300u + 269u);
  for (std::size_t i = 0; i < group2.size(); ++i) {
    // The re-evaluation reads the best archive (it never changes it); the sweep, whose
    // winners replace the best archive, reads the earlier groups from the backup.
    const fs::path expected_base = i < 300 ? paths.best_archive() : paths.backup_archive();
    EXPECT_EQ(base_of(group2[i]), expected_base) << i;
    EXPECT_EQ(group2[i].output, paths.test_archive());
    // In 7-Zip's update switch the name after the exclamation mark is a new archive to write, so
    // the base archive is read and left as it is.
    EXPECT_EQ(group2[i].args[3], "-up1q1r2x1y2z1w2!" + path_text(paths.test_archive()));
  }
  EXPECT_EQ(during_group2_sweep, (std::set<std::string>{"bkp", "best"}));
  // Group 1's sweep ends at 900 (fb 40); group 2's "best" sizes are whole-archive sizes.
  const auto lines = result_lines();
  // All grid points cost the same at fb 5, so the first one tried, LZMA with lc0 lp0 pb0, stays
  // the winner and replaces the group's recorded LZMA2 lc3 lp0 pb2 in the sweep. Group 2's 950 is
  // 900 + 50.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "lzma - LC:0 LP:0 PB:0 FB: 40 - best: 900"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "lzma - LC:0 LP:0 PB:0 FB: 30 - best: 950"), lines.end());
  // The backup and the test archive must be gone after the pass, and so must both list files.
  EXPECT_EQ(archives_present(), (std::set<std::string>{"best"}));
  EXPECT_FALSE(exists_no_follow(paths.list_file(1)));
  EXPECT_FALSE(exists_no_follow(paths.list_file(2)));
}

TEST_F(assembly_test, TiesKeepTheEarlierTrialAndLzmaKeepsATieAgainstLzma2) {
  add_group(record_of(none, 0, codec_lzma2, 3, 0, 2), {"a.txt", "b.txt"});
  cost = [](const run_request& request) -> sizes {
    const std::string codec = codec_of(request);
    const int fb = field_of(codec, "fb"), lc = field_of(codec, "lc"), lp = field_of(codec, "lp"),
              pb = field_of(codec, "pb");
    if (fb == 5 && codec.rfind("lzma2:", 0) == 0) return (lc == 1 && lp == 0 && pb == 0) ? 500 : 600;
    if (fb == 5 && codec.rfind("lzma:", 0) == 0 && lc == 3 && lp == 0 && pb == 2) return 500;
    if (fb == 10 || fb == 11) return 400;  // equal: fb 10 stays
    if (fb == 200 || fb == 201) return 300;
    return 600;
  };

  run_pass(3);

  const param_record held = held_record(*table.entries[0]);
  EXPECT_EQ(held.codec_id, codec_lzma);
  EXPECT_EQ(held.lc, 3);
  EXPECT_EQ(held.pb, 2);
  const auto runs = runs_of(1);
  ASSERT_EQ(runs.size(), 569u);
  EXPECT_EQ(codec_of(runs[300]), "lzma:lc3:lp0:pb2:fb5:d512m:mc4294967295");
  EXPECT_EQ(result_lines(), (std::vector<std::string>{
                                "lzma - LC:0 LP:0 PB:0 FB: 5 - best: 600",
                                "lzma - LC:3 LP:0 PB:2 FB: 5 - best: 500",
                                "lzma - LC:3 LP:0 PB:2 FB: 5 - best: 500",
                                "lzma - LC:3 LP:0 PB:2 FB: 10 - best: 400",
                                "lzma - LC:3 LP:0 PB:2 FB: 200 - best: 300",
                            }));
  EXPECT_EQ(measure_size(paths.best_archive()), 300u);
}

TEST_F(assembly_test, ReevaluationCoversBothGridsAndLzma2KeepsLcPlusLpWithinFour) {
  add_group(record_of(none, 0, codec_lzma, 3, 0, 2), {"a.txt"});
  run_pass(3);  // level 3 re-evaluates even a group of one file
  std::vector<std::string> lzma, lzma2;
  for (const auto& run : runs_of(1)) {
    const std::string codec = codec_of(run);
    // The rest of the sweep is left out here, which leaves the grid runs and the sweep's first
    // run.
    if (field_of(codec, "fb") != 5 || run.args.empty()) continue;
    (codec.rfind("lzma2:", 0) == 0 ? lzma2 : lzma).push_back(codec);
  }
  // Pass 1 plus the sweep's own fb 5 run; pass 2 exactly.
  EXPECT_EQ(lzma.size(), 225u + 1u);
  // LZMA has 9 values of lc, 5 of lp and 5 of pb, so 225 points. LZMA2 has the 15 pairs with lc +
  // lp up to 4, times 5 of pb, so 75. The sweep's own fb 5 run counts under LZMA, which shows that
  // LZMA won.
  ASSERT_EQ(lzma2.size(), 75u);
  for (const auto& codec : lzma2) EXPECT_LE(field_of(codec, "lc") + field_of(codec, "lp"), 4) << codec;
  EXPECT_EQ(lzma.front(), "lzma:lc0:lp0:pb0:fb5:d512m:mc4294967295");
  // The last point of LZMA's grid has every parameter at its highest value, beyond what LZMA2's
  // grid allows.
  EXPECT_EQ(lzma[224], "lzma:lc8:lp4:pb4:fb5:d512m:mc4294967295");
}

TEST_F(assembly_test, ForLibarchiveTheReevaluationNeverTriesLzmaWithLcPlusLpAboveFour) {
  settings.compat = parse_reader_target("libarchive");
  add_group(record_of(none, 0, codec_lzma, 3, 0, 2), {"a.txt"});
  run_pass(4);  // the codec cycle re-evaluates too
  std::size_t lzma = 0;
  for (const auto& run : runs_of(1)) {
    const std::string codec = codec_of(run);
    // The cycle also runs other codecs, and LZMA2's grid is within the limit anyway; only LZMA's
    // runs are counted.
    if (codec.rfind("lzma:", 0) != 0) continue;
    EXPECT_LE(field_of(codec, "lc") + field_of(codec, "lp"), 4) << codec;
    if (field_of(codec, "fb") == 5) ++lzma;
  }
  // Without the target LZMA's grid would have 225 points; the 15 pairs of lc and lp within the
  // limit times 5 values of pb leave 75.
  EXPECT_EQ(lzma, 75u + 1u);  // the grid within the limit, and the sweep's own fb 5 run
}

// Under a reader target the plan leaves out the codec cycle's turns and the grid points that
// the pass does not try, so the status line's count comes out even.
TEST_F(assembly_test, ThePlanOfACodecCycleCountsOnlyWhatTheReaderTargetLetsItTry) {
  // The three rows cover a target with a filter in front, the same target without a filter, and
  // another target with the same Delta filter, so that turns and grid points are left out in
  // different combinations.
  struct row {
    const char* target;
    std::uint8_t filter;
    std::uint8_t distance;
  };
  for (const row& r : {row{"libarchive", filter_delta, 2}, row{"libarchive", none, 0}, row{"1602", filter_delta, 2}}) {
    SCOPED_TRACE(std::string(r.target) + " filter " + std::to_string(r.filter));
    settings.compat = parse_reader_target(r.target);
    table = {};
    // The runner keeps the requests of earlier rows, so the row's own runs are counted from here.
    const std::size_t before = runner.requests().size();
    const group_entry& entry = add_group(record_of(r.filter, r.distance, codec_lzma2, 3, 0, 2), {"a.wav"});
    // The plan reads the level from the settings, while run_pass takes it as an argument; both
    // must be 4 for the counts to be comparable.
    settings.ignore_level = 4;
    // The plan is made before the pass, since the pass can write the re-evaluation's winner into
    // this same entry.
    const std::uint64_t planned = planned_group_runs(settings, entry);
    run_pass(4);
    EXPECT_EQ(runner.requests().size() - before, planned);
    // The next row starts again with a first group, so the archives of this row must not be left
    // for it to find.
    remove_file(paths.best_archive());
    remove_file(cycle_archive(paths));
  }
}

// The plan of the progress display counts the group's files as the pass does.
TEST_F(assembly_test, WhetherAGroupIsReevaluatedDependsOnLevelAndFileCount) {
  struct row {
    std::int32_t level;
    std::vector<std::string> files;
    std::size_t runs;
  };
  // A group counted as one file skips the 300 re-evaluation runs at levels 1 and 2 and makes only
  // the 269 of the sweep. Two or more, or level 3, give 300 + 269 = 569.
  for (const row& r : {row{1, {"a"}, 269}, row{2, {"a"}, 269}, row{1, {"a", "b", "c"}, 569}, row{3, {"a"}, 569},
                       row{0, {std::string(1100, 'x')}, 569}}) {  // a long line counts as two pieces
    SCOPED_TRACE(r.level);
    table = {};
    const std::size_t before = runner.requests().size();
    const group_entry& entry = add_group(record_of(none, 0, codec_lzma2, 3, 0, 2), r.files);
    settings.ignore_level = r.level;
    EXPECT_EQ(planned_group_runs(settings, entry), r.runs);
    run_pass(r.level);
    EXPECT_EQ(runner.requests().size() - before, r.runs);
    remove_file(paths.best_archive());
  }
}

// Deflate has a single setting to run, so there is no series of trials to compare and no need to
// keep the earlier groups in a backup. The one run reads the best archive directly, and its result
// replaces it.
TEST_F(assembly_test, LaterDeflateGroupIsAddedInOneRunWithoutBackup) {
  add_group(record_of(none, 0, codec_lzma2, 3, 0, 2), {"a.txt", "b.txt"});
  add_group(record_of(filter_bcj, 0, codec_deflate, 0, 0, 0), {"c.bin"});
  cost = [](const run_request& request) -> sizes { return group_of(request) == 1 ? 1000 : 234; };
  std::set<std::string> during;
  on_run = [&](const run_request& request) {
    // Taken at group 2's only run: a backup made for it would show up here beside the best
    // archive.
    if (group_of(request) == 2) during = archives_present();
  };

  run_pass(3);

  const auto runs = runs_of(2);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(base_of(runs[0]), paths.best_archive());
  EXPECT_EQ(argument_with(runs[0], "-m0="), "-m0=bcj");
  EXPECT_EQ(argument_with(runs[0], "-m1="), "-m1=deflate:pass15:fb258");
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
      {3,
       31,
       {"PPMD - o:2 - best: 498", "PPMD - o:3 - best: 497", "PPMD - o:4 - best: 496", "PPMD - o:5 - best: 495",
        "PPMD - o:6 - best: 494"},
       "  0.0% \r"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.level);
    table = {};
    capture_from = capture.out().size();
    const std::size_t before = runner.requests().size();
    add_group(record_of(none, 0, codec_ppmd, 6, 0, 0), {"notes.txt"});
    run_pass(r.level);
    const auto requests = runner.requests();
    ASSERT_EQ(requests.size() - before, r.runs);
    const int first_order = r.runs == 1 ? 6 : 2;
    for (std::size_t i = 0; i < r.runs; ++i) {
      EXPECT_EQ(codec_of(requests[before + i]), "ppmd:o" + std::to_string(first_order + i) + ":mem2048m");
    }
    EXPECT_EQ(result_lines(), r.lines);
    const std::string out = capture.out().substr(capture_from);
    EXPECT_NE(out.find(std::string("notes.txt\n") + r.first_prefix), std::string::npos);
    EXPECT_EQ(measure_size(paths.best_archive()), 494u);
    EXPECT_EQ(table.entries[0]->record.ppmd_order(), 6);  // the entry keeps its file's record
    remove_file(paths.best_archive());
  }
  EXPECT_NE(capture.out().find("100.0% \r"), std::string::npos);  // order 32 of 2..32
}

// Stream 2 is swept first with stream 3 held at fb 128, then stream 3 with stream 2 held at fb
// 128, and both compare with one best size. Stream 2 sets it to 900 at fb 40. Stream 3 changes its
// fb 5 only for less than 900: a size of 900 leaves it at 5, 850 moves it to 60.
TEST_F(assembly_test, Bcj2StreamsShareOneBestAndStreamThreeKeepsFb5UnlessItBeatsStreamTwo) {
  struct row {
    std::uint64_t stream3_at_60;  // stream 3's size at fb 60; every other stream-3 value gives 950
    int expected_stream3;
  };
  for (const row& r : {row{900, 5}, row{850, 60}}) {  // 900 only ties stream 2's best
    SCOPED_TRACE(r.expected_stream3);
    table = {};
    capture_from = capture.out().size();
    const std::size_t before = runner.requests().size();
    add_group(record_of(filter_bcj2, 0, codec_lzma2, 3, 0, 2), {"hello"});
    cost = [&](const run_request& request) -> sizes {
      // While the streams are tuned the main stream is only copied; any other coder there means
      // the group's own sweep, which gets a constant 500.
      if (argument_with(request, "-m1=") != "-m1=Copy") return 500;
      const int stream2 = field_of(argument_with(request, "-m2="), "fb");
      const int stream3 = field_of(argument_with(request, "-m3="), "fb");
      // Stream 3 at fb 128 marks stream 2's sweep. It also occurs once in stream 3's own sweep,
      // where stream 2 is at 128 and the size is 1000, so nothing is won there.
      if (stream3 == 128) return stream2 == 40 ? 900 : 1000;
      return stream3 == 60 ? r.stream3_at_60 : 950;
    };
    run_pass(1);

    const auto requests = runner.requests();
    // Two stream sweeps of 269 runs make 538, and the group's sweep adds 269. Level 1 with one
    // file leaves out the re-evaluation.
    ASSERT_EQ(requests.size() - before, 538u + 269u);
    // The -mb switches connect BCJ2's first three outputs to coders 1, 2 and 3, so -m2 and -m3 are
    // the coders being tuned.
    EXPECT_EQ(requests[before].args,
              (std::vector<std::string>{"a", "-r0", "-uz1", "-bsp1", "-t7z", "-mx=9", "-mmt=off", "-scsUTF-8",
                                        "-m0=bcj2", "-m1=Copy", "-m2=lzma:lc0:lp2:d512m:mc4294967295:fb5",
                                        "-m3=lzma:lc0:lp2:d512m:mc4294967295:fb128", "-mb0:1", "-mb0s1:2", "-mb0s2:3",
                                        "-spd", "-snl", path_text(paths.test_archive()), "@.qlmk-1.lst"}));
    // Run 269 is stream 3's first: stream 2 is back at fb 128 here, and its winning fb 40 is used
    // only from run 538 on.
    EXPECT_EQ(argument_with(requests[before + 269], "-m2="), "-m2=lzma:lc0:lp2:d512m:mc4294967295:fb128");
    EXPECT_EQ(argument_with(requests[before + 269], "-m3="), "-m3=lzma:lc0:lp2:d512m:mc4294967295:fb5");
    // Every run of the group's codec carries the tuned streams.
    const std::string tuned3 = "-m3=lzma:lc0:lp2:d512m:mc4294967295:fb" + std::to_string(r.expected_stream3);
    for (std::size_t i = before + 538; i < requests.size(); ++i) {
      EXPECT_EQ(argument_with(requests[i], "-m0="), "-m0=bcj2");
      EXPECT_EQ(argument_with(requests[i], "-m2="), "-m2=lzma:lc0:lp2:d512m:mc4294967295:fb40");
      EXPECT_EQ(argument_with(requests[i], "-m3="), tuned3);
      EXPECT_EQ(argument_with(requests[i], "-mf="), "");
    }
    std::vector<std::string> expected = {"Testing BCJ2 streams: 2# FB: 5 - best: 1000",
                                         "Testing BCJ2 streams: 2# FB: 40 - best: 900"};
    // Stream 3's 950 at fb 5 is no improvement on the shared 900, so it prints no line; only the
    // row with 850 adds one.
    if (r.expected_stream3 == 60) expected.push_back("Testing BCJ2 streams: 3# FB: 60 - best: 850");
    expected.push_back("lzma2 - LC:3 LP:0 PB:2 FB: 5 - best: 500");
    EXPECT_EQ(result_lines(), expected);
    const std::string out = capture.out().substr(capture_from);
    // The percentage runs over both streams together: run 268 of 538 gives 49.8, stream 3 starts
    // at 269 of 538 with 50.0, and its last run, 537, gives 99.8.
    for (const char* prefix : {"  0.0% \r", " 49.8% \r", " 50.0% \r", " 99.8% \r"}) {
      EXPECT_NE(out.find(prefix), std::string::npos) << prefix;
    }
    remove_file(paths.best_archive());
  }
}

TEST_F(assembly_test, AResumedGroupSkipsItsFinishedStepsAndEndsWithTheSameArchive) {
  const auto make_table = [&] {
    table = {};
    add_group(record_of(none, 0, codec_lzma2, 3, 0, 2), {"a.txt", "b.txt"});
    add_group(record_of(filter_bcj2, 0, codec_lzma2, 3, 0, 2), {"x", "y"});
  };
  // Sizes that differ from method to method, the same in every pass.
  cost = [](const run_request& request) -> sizes {
    std::string methods;
    for (const auto& arg : request.args) {
      if (arg.rfind("-m", 0) == 0) methods += arg;
    }
    return 1000 + std::hash<std::string>{}(methods) % 997;
  };

  // The uninterrupted pass, keeping every step it reports and the archive after group 1.
  make_table();
  std::vector<std::pair<std::uint32_t, group_steps>> steps;
  const std::filesystem::path after_first = temp / "after first group.7z";
  group_pass_resume watch;
  watch.after_step = [&](std::uint32_t group, const group_steps& done) { steps.emplace_back(group, done); };
  watch.after_group = [&](std::uint32_t done, const std::filesystem::path& groups) {
    if (done == 1) std::filesystem::copy_file(groups, after_first);
  };
  const std::size_t whole_start = runner.requests().size();
  const std::filesystem::path result = run_pass(3, watch);
  const std::uint64_t whole_size = measure_size(result);
  const param_record whole_record = held_record(*table.entries[1]);
  const std::vector<run_request> all_runs = runner.requests();
  const std::vector<run_request> whole_runs(all_runs.begin() + static_cast<std::ptrdiff_t>(whole_start), all_runs.end());
  // Group 1: its re-evaluation; group 2: its BCJ2 streams, then its re-evaluation.
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].first, 0u);
  EXPECT_EQ(steps[1].first, 1u);
  EXPECT_EQ(steps[1].second.steps_done, 1u);
  EXPECT_EQ(steps[2].second.steps_done, 2u);
  EXPECT_TRUE(steps[1].second.bcj2_fast_bytes[0].has_value());

  for (std::size_t at : {1u, 2u}) {
    const group_steps& done = steps[at].second;
    SCOPED_TRACE(done.steps_done);
    remove_file(paths.best_archive());
    std::filesystem::copy_file(after_first, paths.best_archive());
    make_table();
    capture_from = capture.out().size();
    group_pass_resume resume;
    resume.groups_done = 1;
    resume.steps = done;
    const std::size_t start = runner.requests().size();
    run_pass(3, resume);

    EXPECT_EQ(measure_size(paths.best_archive()), whole_size);
    EXPECT_EQ(held_record(*table.entries[1]).bytes(), whole_record.bytes());
    // Only the runs after the finished steps are made, and they are the uninterrupted pass's last runs.
    const std::vector<run_request> now = runner.requests();
    const std::vector<run_request> resumed(now.begin() + static_cast<std::ptrdiff_t>(start), now.end());
    const std::size_t skipped = done.steps_done == 1 ? 538 : 538 + 300;  // BCJ2 streams, re-evaluation
    const auto group2_runs = static_cast<std::size_t>(
        std::count_if(whole_runs.begin(), whole_runs.end(), [](const run_request& run) { return group_of(run) == 2; }));
    ASSERT_EQ(group2_runs, 538u + 300u + 269u);
    ASSERT_EQ(resumed.size(), group2_runs - skipped);
    for (std::size_t i = 0; i < resumed.size(); ++i) {
      EXPECT_EQ(resumed[i].args, whole_runs[whole_runs.size() - resumed.size() + i].args) << i;
    }
    const std::string out = capture.out().substr(capture_from);
    EXPECT_NE(out.find("BCJ2 streams: taken from the checkpoint of an earlier run"), std::string::npos);
    EXPECT_EQ(out.find("Re-evaluation: taken from") != std::string::npos, done.steps_done == 2);
    EXPECT_EQ(out.find("Testing BCJ2 streams"), std::string::npos);
  }
}

// A failed trial may not fail again (a full disk, a killed run): once a group lost one, the
// pass keeps no checkpoint of it or of any later group, so that a resume starts before it.
TEST_F(assembly_test, NoCheckpointFromTheGroupThatLostATrialOn) {
  struct row {
    std::uint32_t failing_group;  // 0: none
    std::vector<std::uint32_t> steps_kept;   // positions of the groups whose re-evaluation was kept
    std::vector<std::uint32_t> groups_kept;  // the groups_done of each checkpoint
  };
  // With a failure in group 1 its re-evaluation step is already kept, but neither its archive nor
  // anything of group 2 is. With one in group 2 both steps and the checkpoint after group 1
  // remain.
  for (const row& r : {row{0, {0, 1}, {1, 2}}, row{1, {0}, {}}, row{2, {0, 1}, {1}}}) {
    SCOPED_TRACE(r.failing_group);
    table = {};
    remove_file(paths.best_archive());
    add_group(record_of(none, 0, codec_lzma2, 3, 0, 2), {"a.txt"});
    add_group(record_of(none, 0, codec_lzma2, 3, 0, 2), {"b.txt"});
    // One run of the group's fast-bytes sweep fails, after its re-evaluation.
    cost = [&](const run_request& request) -> sizes {
      // The re-evaluation runs at fb 5, so a failure at fb 7 can come only from the sweep. Groups
      // count from 1 here, so a failing group of 0 matches no run.
      if (group_of(request) == r.failing_group && field_of(codec_of(request), "fb") == 7) return std::nullopt;
      return 100;
    };
    std::vector<std::uint32_t> steps_kept, groups_kept;
    group_pass_resume watch;
    watch.after_step = [&](std::uint32_t group, const group_steps&) { steps_kept.push_back(group); };
    watch.after_group = [&](std::uint32_t done, const std::filesystem::path&) { groups_kept.push_back(done); };
    run_pass(3, watch);
    EXPECT_EQ(steps_kept, r.steps_kept);
    EXPECT_EQ(groups_kept, r.groups_kept);
  }
}

// The codec of a run, as the cycle's turns name it.
std::string turn_of(const run_request& request) {
  const std::string codec = codec_of(request);
  // Without a colon find returns npos, and the whole text is the name.
  return codec.substr(0, codec.find(':'));
}

TEST_F(assembly_test, CodecCycleRunsEveryTurnInOrderAndTiesKeepTheEarlierTurn) {
  settings.no_deflate = settings.no_bzip2 = true;  // the cycle tries every codec all the same
  add_group(record_of(filter_delta, 2, codec_ppmd, 6, 0, 0), {"a.wav", "b.wav"});
  add_group(record_of(filter_delta, 4, codec_lzma2, 3, 0, 2), {"c.wav"});
  cost = [](const run_request& request) -> sizes {
    const std::string turn = turn_of(request), codec = codec_of(request);
    if (group_of(request) == 1) {
      // PPMd 90 (o6), Deflate 90 (tie: PPMd stays), Bzip2 80, LZMA family 80 (tie: Bzip2 stays).
      if (turn == "ppmd") return field_of(codec, "o") == 6 ? 90 : 100;
      if (turn == "deflate") return 90;
      if (turn == "bzip2") return 80;
      return field_of(codec, "fb") == 50 ? 80 : 85;
    }
    // Group 2: the LZMA family wins with LZMA2 lc2 lp0 pb1.
    if (turn == "lzma2" && field_of(codec, "lc") == 2 && field_of(codec, "lp") == 0 && field_of(codec, "pb") == 1)
      return 30;
    return turn.rfind("lzma", 0) == 0 ? 40 : 50;
  };
  // Ties have equal sizes: which turn's archive stays shows through hard links to it.
  std::set<std::string> between;
  std::string previous_turn;
  bool ppmd_kept_against_deflate = false, bzip2_kept_against_lzma = false;
  on_run = [&](const run_request& request) {
    const std::string turn = turn_of(request);
    if (group_of(request) == 1 && turn != previous_turn) {
      if (turn == "deflate") fs::create_hard_link(paths.best_turn_archive(), temp / "ppmd turn");
      if (turn == "bzip2") ppmd_kept_against_deflate = fs::equivalent(paths.best_turn_archive(), temp / "ppmd turn");
      if (turn == "lzma" && previous_turn == "bzip2")
        fs::create_hard_link(paths.best_turn_archive(), temp / "bzip2 turn");
    }
    if (group_of(request) == 2 && between.empty()) {
      between = archives_present();
      bzip2_kept_against_lzma = fs::equivalent(cycle_archive(paths), temp / "bzip2 turn");
    }
    previous_turn = turn;
  };

  const fs::path result = run_pass(4);

  EXPECT_TRUE(ppmd_kept_against_deflate);
  EXPECT_TRUE(bzip2_kept_against_lzma);

  EXPECT_EQ(result, cycle_archive(paths));
  EXPECT_EQ(measure_size(result), 80u + 30u);
  // The turns of group 1, in order, as runs of one codec after another.
  std::vector<std::pair<std::string, std::size_t>> turns;
  for (const auto& run : runs_of(1)) {
    if (turns.empty() || turns.back().first != turn_of(run)) turns.emplace_back(turn_of(run), 0);
    ++turns.back().second;
  }
  EXPECT_EQ(turns, (std::vector<std::pair<std::string, std::size_t>>{
                       {"ppmd", 31}, {"deflate", 1}, {"bzip2", 1}, {"lzma", 225}, {"lzma2", 75}, {"lzma", 269}}));
  for (const auto& run : runs_of(2)) EXPECT_EQ(base_of(run), cycle_archive(paths));
  EXPECT_EQ(between, (std::set<std::string>{"cycle"}));
  // The entries keep their first files' records, whichever turn won; what each group holds is
  // the winning turn's method.
  EXPECT_EQ(table.entries[0]->record.bytes(), record_of(filter_delta, 2, codec_ppmd, 6, 0, 0).bytes());
  EXPECT_EQ(table.entries[1]->record.bytes(), record_of(filter_delta, 4, codec_lzma2, 3, 0, 2).bytes());
  EXPECT_EQ(held_record(*table.entries[0]).bytes(), record_of(filter_delta, 2, codec_bzip2, 0, 0, 0).bytes());
  EXPECT_EQ(held_record(*table.entries[1]).bytes(), record_of(filter_delta, 4, codec_lzma2, 2, 0, 1).bytes());
  EXPECT_EQ(archives_present(), (std::set<std::string>{"cycle"}));
}

// Libarchive reads Delta in front of LZMA2 and LZMA only, ARM in front of LZMA2 only, and BCJ
// in front of every codec but PPMd: the codec cycle, its re-evaluation and their /fast
// forms try nothing else behind a group's filter.
class libarchive_cycle_test : public assembly_test {
 protected:
  void run_three_groups(bool fast) {
    settings.level = level_of(fast ? level_id::fast : level_id::full);
    settings.compat = parse_reader_target("libarchive");
    add_group(record_of(filter_delta, 2, codec_lzma2, 3, 0, 2), {"a.wav"});
    add_group(record_of(filter_arm, 0, codec_lzma2, 3, 0, 2), {"b.so"});
    add_group(record_of(filter_bcj, 0, codec_lzma2, 3, 0, 2), {"c.exe"});
    run_pass(4);
    for (const auto& run : runner.requests()) {
      const std::string codec = codec_of(run);
      if (codec.rfind("lzma:", 0) == 0) {
        EXPECT_LE(field_of(codec, "lc") + field_of(codec, "lp"), 4) << codec;
      }
    }
  }
  std::set<std::string> turns(std::uint32_t group) const {
    std::set<std::string> seen;
    for (const auto& run : runs_of(group)) seen.insert(turn_of(run));
    return seen;
  }
  using names = std::set<std::string>;
};

TEST_F(libarchive_cycle_test, TheCodecCycleTriesOnlyTheCodecsReadBehindTheGroupsFilter) {
  run_three_groups(false);
  EXPECT_EQ(turns(1), (names{"lzma", "lzma2"}));
  EXPECT_EQ(turns(2), (names{"lzma2"}));
  EXPECT_EQ(turns(3), (names{"deflate", "bzip2", "lzma", "lzma2"}));
}

// /fast's LZMA turn compares LZMA with LZMA2 where the target reads LZMA behind the filter.
TEST_F(libarchive_cycle_test, UnderFastToo) {
  // The same sets are expected as without /fast, although the search makes its choices
  // differently.
  run_three_groups(true);
  EXPECT_EQ(turns(1), (names{"lzma", "lzma2"}));
  EXPECT_EQ(turns(2), (names{"lzma2"}));
  EXPECT_EQ(turns(3), (names{"deflate", "bzip2", "lzma", "lzma2"}));
}

// Level 3 collects the groups in the best archive and level 4 in the cycle archive. The archive
// already standing under the final name must survive both, since the pass returns its result under
// its own tag.
TEST_F(assembly_test, BetweenGroupsOnlyTheAccumulatingArchiveExistsAndAnEarlierFinalStaysUntouched) {
  struct row {
    std::int32_t level;
    const char* accumulating;
  };
  for (const row& r : {row{3, "best"}, row{4, "cycle"}}) {
    SCOPED_TRACE(r.level);
    table = {};
    write_file(paths.final_archive(), "an earlier result");
    add_group(record_of(none, 0, codec_deflate, 0, 0, 0), {"a.txt"});
    add_group(record_of(filter_bcj, 0, codec_bzip2, 0, 0, 0), {"b.bin"});
    std::set<std::string> between;
    on_run = [&](const run_request& request) {
      // Taken at group 2's first run, before the second group has left anything on disk.
      if (group_of(request) == 2 && between.empty()) between = archives_present();
    };
    const fs::path result = run_pass(r.level);
    EXPECT_EQ(between, (std::set<std::string>{r.accumulating, "final best"}));
    EXPECT_EQ(archives_present(), (std::set<std::string>{r.accumulating, "final best"}));
    EXPECT_EQ(result, paths.tagged_archive(r.accumulating));
    EXPECT_EQ(read_file(paths.final_archive()), "an earlier result");
    remove_file(result);
  }
}

TEST_F(assembly_test, FailedRunsLoseAndARoutineWithoutASuccessStopsTheArchive) {
  // A failing run that leaves a small partial archive behind, as a run that dies may.
  auto fail_leaving_partial = [](const run_request& request) {
    // One byte is smaller than any size a successful run gives here. A pass that measured the file
    // without regard to the failure would take it as the winner.
    write_file(request.output, "x");
    return sizes();
  };
  {
    SCOPED_TRACE("one failed trial in a sweep");
    add_group(record_of(none, 0, codec_lzma2, 3, 0, 2), {"a.txt"});
    cost = [&](const run_request& request) -> sizes {
      if (field_of(codec_of(request), "fb") == 7) return fail_leaving_partial(request);
      // Sizes fall by one per step up to fb 9 and then stay at 91, so the sweep goes on past the
      // failure at fb 7 and still finds the best.
      return 100 - std::min(field_of(codec_of(request), "fb"), 9);
    };
    run_pass(1);
    EXPECT_EQ(result_lines(),
              (std::vector<std::string>{
                  "lzma2 - LC:3 LP:0 PB:2 FB: 5 - best: 95", "lzma2 - LC:3 LP:0 PB:2 FB: 6 - best: 94",
                  "lzma2 - LC:3 LP:0 PB:2 FB: 7 - failed: ERROR: scripted failure",
                  "lzma2 - LC:3 LP:0 PB:2 FB: 8 - best: 92", "lzma2 - LC:3 LP:0 PB:2 FB: 9 - best: 91"}));
    EXPECT_EQ(measure_size(paths.best_archive()), 91u);
    EXPECT_EQ(archives_present(), (std::set<std::string>{"best"}));
  }
  struct row {
    const char* name;
    param_record second;
    std::function<sizes(const run_request&)> second_cost;
    const char* message;
  };
  // The error names the group and the last trial that failed: order 32 for the PPMd sweep, and lc0
  // lp4 pb4 for the re-evaluation, the end of LZMA2's grid, where lp 4 leaves only lc 0.
  const row rows[] = {
      {"a later Deflate group", record_of(none, 0, codec_deflate, 0, 0, 0),
       [&](const run_request& request) { return fail_leaving_partial(request); },
       "adding group 2 failed: Deflate: ERROR: scripted failure"},
      {"every trial of a sweep", record_of(none, 0, codec_ppmd, 6, 0, 0),
       [&](const run_request& request) { return fail_leaving_partial(request); },
       "adding group 2 failed: PPMD - o:32: ERROR: scripted failure"},
      {"the whole re-evaluation", record_of(none, 0, codec_lzma, 3, 0, 2),
       [&](const run_request& request) -> sizes {
         // Failing at fb 5 takes away all 300 grid points; the pass must stop there and not go on
         // to the sweep, whose runs would succeed with 10.
         if (field_of(codec_of(request), "fb") == 5) return fail_leaving_partial(request);
         return 10;
       },
       "adding group 2 failed: lzma2 - LC:0 LP:4 PB:4 FB: 5: ERROR: scripted failure"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    table = {};
    remove_file(paths.best_archive());
    add_group(record_of(none, 0, codec_lzma2, 3, 0, 2), {"a.txt"});
    add_group(r.second, {"b.txt", "c.txt"});
    cost = [&](const run_request& request) -> sizes {
      return group_of(request) == 1 ? sizes(100) : r.second_cost(request);
    };
    try {
      run_pass(3);
      // Catching the error by hand lets the exact message be compared; a pass that ends normally
      // has to be reported here.
      ADD_FAILURE() << "no error";
    } catch (const archive_error& error) {
      EXPECT_EQ(std::string(error.what()), r.message);
    }
    // What is left is for the driver to remove; no partial archive was kept as a result.
    EXPECT_FALSE(exists_no_follow(paths.test_archive()));
  }
}
}  // namespace
}  // namespace qm::testing
