// A later group's trial reads the archive built so far and writes its result to a new
// archive in one run. That archive must be byte for byte the one that updating a copy of
// the archive built so far gives.
#include <gtest/gtest.h>

#include <limits>

#include "archiver/archive_paths.h"
#include "archiver/file_utils.h"
#include "assembly/group_context.h"
#include "cli/settings.h"
#include "helpers/console_capture.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"
#include "search/record.h"

namespace qm::testing {
namespace {

namespace fs = std::filesystem;

// Group 1 is packed once as the archive built so far. Then each row packs group 2 onto it in both
// ways with the same method, and the two files are compared.
TEST(UpdateInto, OneRunGivesTheSameArchiveAsUpdatingACopy) {
  REQUIRE_ARCHIVER();
  temp_folder temp;
  const archive_paths paths(path_text(temp / "arc"));
  fs::create_directories(paths.work_folder / "sub");
  fs::copy_file(SAMPLES_DIR "/notes.txt", paths.work_folder / "notes.txt");
  fs::copy_file(SAMPLE_HELLO_BINARY, paths.work_folder / "sub" / "hello");
  ASSERT_EQ(run_binary(MAKE_WAVE_BINARY, {path_text(paths.work_folder / "sub" / "a wave.wav")}).status, 0);
  // The names are relative to the work folder. One file goes to group 1 and two to group 2, which
  // gives the three entries counted at the end.
  append_list_line(paths.list_file(1), "notes.txt");
  append_list_line(paths.list_file(2), "sub/hello");
  append_list_line(paths.list_file(2), "sub/a wave.wav");

  run_settings settings = default_settings();
  settings.archiver_path = test_archiver();
  console_capture capture;
  process_runner runner;
  trial_engine engine(runner, capture.get(), 1, std::numeric_limits<std::uint64_t>::max());
  archive_context context{settings, paths, engine, capture.get()};
  auto run = [&](const trial& t) {
    const run_result result = runner.run(t.request, {});
    ASSERT_EQ(result.exit_status, 0) << result.error_text;
  };

  group_entry first{param_record{filter_none, 0, codec_ppmd, 6, 0, 0}, 1};
  group_context group1(context, first, 1, 2);
  set_filter_part(group1);
  settings.ppmd_memory = "64m";
  // The empty path means that no earlier archive is read: this is the first group, and its result
  // is the base for every row.
  run(group_trial(group1, group_method(group1, codec_method::ppmd(6)), {}, paths.best_archive(), "", ""));

  struct row {
    std::uint8_t filter_id, distance;
    codec_method codec;
  };
  // The rows vary both filter and codec, so that the equality does not rest on one kind of method
  // chain.
  for (const row& r : {row{filter_bcj2, 0, codec_method::lzma_with(codec_lzma, {3, 0, 2}, 40)},
                       row{filter_delta, 4, codec_method::lzma_with(codec_lzma2, {0, 1, 0}, 273)},
                       row{filter_none, 0, codec_method::single(codec_deflate)}}) {
    SCOPED_TRACE(r.codec.text(settings));
    group_entry second{param_record{r.filter_id, r.distance, codec_lzma2, 3, 0, 2}, 2};
    group_context group2(context, second, 2, 2);
    set_filter_part(group2);
    const method_chain method = group_method(group2, r.codec);

    const fs::path copied = paths.tagged_archive("copied");
    // The update below changes its target, so each row starts from a new copy and the base stays
    // as group 1 left it.
    fs::copy_file(paths.best_archive(), copied, fs::copy_options::overwrite_existing);
    // No source archive is named here, so the run adds group 2 to the copy in place.
    run(group_trial(group2, method, {}, copied, "", ""));
    const fs::path one_run = paths.test_archive();
    // The base is only the source here, and the result goes to another file.
    run(group_trial(group2, method, paths.best_archive(), one_run, "", ""));

    EXPECT_EQ(read_file(one_run), read_file(copied));
    // Equal files alone would also come from two runs that added nothing; the growth and the entry
    // count rule that out.
    EXPECT_GT(measure_size(one_run), measure_size(paths.best_archive()));
    EXPECT_EQ(list_archive(one_run).size(), 3u);
    remove_file(copied);
    // Removed so that the next row's single run again writes a new archive and does not meet this
    // one.
    remove_file(one_run);
  }
}

}  // namespace
}  // namespace qm::testing
