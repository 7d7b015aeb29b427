// The update runs that add a group: their arguments, and that one run reading the archive
// built so far gives the archive that updating a copy of it gives.
#include <gtest/gtest.h>

#include <algorithm>

#include "assembly/group/group_context.h"
#include "assembly/group/group_runs.h"
#include "base/archive_paths.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"
#include "platform/file_utils.h"
#include "search/grouping.h"
#include "search/record.h"
#include "sevenzip/list_file.h"
#include "sevenzip/method_chain.h"

namespace qm::testing {
namespace {

namespace fs = std::filesystem;

// Gives every test its own folder and settings. The name "7zz" is only compared as text by the
// argument test; the test that really runs the archiver replaces it first.
class group_runs_test : public ::testing::Test {
 protected:
  void SetUp() override { settings.archiver_path = "7zz"; }

  // Must stay above paths: members are initialized in declaration order, and the initializer of
  // paths reads temp.
  temp_folder temp;
  search_settings settings;
  archive_paths paths{path_text(temp / "arc")};
};

// Builds switches and arguments without starting a process. A filter takes coder slot 0 and moves
// the codec from -m0 to -m1; with filter_none, or with id 11, deflate itself is -m0. The delta row
// also shows the distance entering the switch, 7 giving "delta:7".
TEST_F(group_runs_test, FilterPartOfTheMethodChain) {
  struct row {
    std::uint8_t filter_id, distance;
    std::vector<std::string> method;
    bool mf_off;
  };
  // Coders 2 and 3 take BCJ2's side streams and use LZMA even though the main codec is deflate.
  // The -mb switches in that row bind the outputs of coder 0 to coders 1, 2 and 3.
  const std::string streams_2 = "-m2=lzma:lc0:lp2:d512m:mc4294967295";
  const std::string x = "-m1=deflate:pass15:fb258";
  const row rows[] = {
      {filter_none, 0, {"-m0=deflate:pass15:fb258"}, true},
      {11, 0, {"-m0=deflate:pass15:fb258"}, true},
      {filter_bcj2,
       0,
       {"-m0=bcj2", x, streams_2, "-m3=lzma:lc0:lp2:d512m:mc4294967295", "-mb0:1", "-mb0s1:2", "-mb0s2:3"},
       false},
      {filter_delta, 7, {"-m0=delta:7", x}, false},
      {filter_bcj, 0, {"-m0=bcj", x}, false},
      {filter_arm64, 0, {"-m0=arm64", x}, false},
      {filter_arm, 0, {"-m0=arm", x}, false},
      {filter_armt, 0, {"-m0=armt", x}, false},
      {filter_riscv, 0, {"-m0=riscv", x}, false},
      {filter_ia64, 0, {"-m0=ia64", x}, false},
      {filter_ppc, 0, {"-m0=ppc", x}, false},
      {filter_sparc, 0, {"-m0=sparc", x}, false},
  };
  for (const row& r : rows) {
    const group_entry entry{param_record{r.filter_id, r.distance, codec_lzma2, 3, 0, 2}, 1};
    // The record says LZMA2, yet deflate is expected below: the codec comes from the chain, and
    // the record supplies only the filter.
    const method_chain method{entry.record.filter(), codec_method::single(codec_deflate), {}};
    EXPECT_EQ(method.switches(settings), r.method) << int(r.filter_id);
    // Only a group without a filter leaves the archiver no filter of its own choosing.
    const auto& args = group_trial({settings, paths, entry}, method, {}, paths.test_archive(), "", "").request.args;
    // Counting, rather than searching, also catches a switch that is passed twice.
    EXPECT_EQ(std::count(args.begin(), args.end(), "-mf=off"), r.mf_off ? 1 : 0) << int(r.filter_id);
  }
}

// Compares whole argument lists, so a changed order fails too. The entry's number, 7, shows up in
// the name of the list file.
TEST_F(group_runs_test, UpdateRunsArgumentByArgument) {
  const group_entry entry{param_record{filter_none, 0, codec_lzma2, 3, 0, 2}, 7};
  const group_source group{settings, paths, entry};
  const method_chain method{entry.record.filter(), codec_method::single(codec_deflate), {}};
  const std::string test = path_text(paths.test_archive());

  // An empty base path means the group stands alone: the output archive is then a plain argument
  // just before the list file.
  const trial alone = group_trial(group, method, {}, paths.test_archive(), "Deflate", "");
  EXPECT_EQ(alone.request.args,
            (std::vector<std::string>{"a", "-r0", "-uz1", "-bsp1", "-t7z", "-mx=9", "-mmt=off", "-mf=off", "-scsUTF-8",
                                      "-m0=deflate:pass15:fb258", "-spd", "-snl", test, "@.qlmk-7.lst"}));
  // The target records which argument holds the output path and what precedes it there. Here that
  // is argument 12 with an empty prefix; in the run with a base it is argument 3, after
  // "-up1q1r2x1y2z1w2!".
  EXPECT_EQ(alone.request.args[alone.target.index], alone.target.prefix + test);

  // With a base, that archive is the one named after "a"; -u- keeps it from being updated, and the
  // path after the exclamation mark receives the result.
  const trial added = group_trial(group, method, paths.best_archive(), paths.test_archive(), "Deflate", "");
  EXPECT_EQ(added.request.args,
            (std::vector<std::string>{"a", path_text(paths.best_archive()), "-u-", "-up1q1r2x1y2z1w2!" + test, "-r0",
                                      "-bsp1", "-t7z", "-mx=9", "-mmt=off", "-mf=off", "-scsUTF-8",
                                      "-m0=deflate:pass15:fb258", "-spd", "-snl", "@.qlmk-7.lst"}));
  EXPECT_EQ(added.request.args[added.target.index], added.target.prefix + test);
  for (const trial* t : {&alone, &added}) {
    EXPECT_EQ(t->request.working_dir, paths.work_folder);
    EXPECT_EQ(t->request.output, paths.test_archive());
    EXPECT_EQ(t->request.program, "7zz");
  }
}

// A later group's trial reads the archive built so far and writes its result to a new
// archive in one run. That archive must be byte for byte the one that updating a copy of
// the archive built so far gives.
TEST_F(group_runs_test, UpdateIntoOneRunGivesTheSameArchiveAsUpdatingACopy) {
  REQUIRE_ARCHIVER();
  // Also creates the work folder itself, which the copies below need.
  fs::create_directories(paths.work_folder / "sub");
  fs::copy_file(SAMPLES_DIR "/notes.txt", paths.work_folder / "notes.txt");
  fs::copy_file(SAMPLE_HELLO_BINARY, paths.work_folder / "sub" / "hello");
  ASSERT_EQ(run_binary(MAKE_WAVE_BINARY, {path_text(paths.work_folder / "sub" / "a wave.wav")}).status, 0);
  // Names are relative to the work folder, the working directory of the runs. Group 1 has one file
  // and group 2 has two, one of them with a space in its name.
  append_list_line(paths.list_file(1), "notes.txt");
  append_list_line(paths.list_file(2), "sub/hello");
  append_list_line(paths.list_file(2), "sub/a wave.wav");

  settings.archiver_path = test_archiver();
  settings.ppmd_memory = "64m";
  process_runner runner;
  auto run = [&](const trial& t) {
    const run_result result = runner.run(t.request, {});
    ASSERT_EQ(result.exit_status, 0) << result.error_text;
  };

  const group_entry first{param_record{filter_none, 0, codec_ppmd, 6, 0, 0}, 1};
  run(group_trial({settings, paths, first}, method_chain{first.record.filter(), codec_method::ppmd(6), {}}, {},
                  paths.best_archive(), "", ""));

  struct row {
    std::uint8_t filter_id, distance;
    codec_method codec;
  };
  for (const row& r : {row{filter_bcj2, 0, codec_method::lzma_with(codec_lzma, {3, 0, 2}, 40)},
                       row{filter_delta, 4, codec_method::lzma_with(codec_lzma2, {0, 1, 0}, 273)},
                       row{filter_none, 0, codec_method::single(codec_deflate)}}) {
    SCOPED_TRACE(r.codec.text(settings));
    const group_entry second{param_record{r.filter_id, r.distance, codec_lzma2, 3, 0, 2}, 2};
    const group_source group2{settings, paths, second};
    const method_chain method{second.record.filter(), r.codec, {}};

    // The reference way: an empty base with an output that already exists makes the archiver
    // update that copy in place.
    const fs::path copied = paths.tagged_archive("copied");
    fs::copy_file(paths.best_archive(), copied, fs::copy_options::overwrite_existing);
    run(group_trial(group2, method, {}, copied, "", ""));
    const fs::path one_run = paths.test_archive();
    run(group_trial(group2, method, paths.best_archive(), one_run, "", ""));

    EXPECT_EQ(read_file(one_run), read_file(copied));
    // Equal bytes alone would also hold if neither run had added anything, so the result must have
    // grown and must list all three files, one from group 1 and two from group 2.
    EXPECT_GT(measure_size(one_run), measure_size(paths.best_archive()));
    EXPECT_EQ(list_archive(one_run).size(), 3u);
    remove_file(copied);
    remove_file(one_run);
  }
}

}  // namespace
}  // namespace qm::testing
