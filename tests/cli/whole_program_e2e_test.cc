// The whole program with the real archiver on a small archive: a text, an x86-64
// program, a PCM wave, nested and empty folders, a name with a blank.
#include <gtest/gtest.h>

#include "base/archive_paths.h"
#include "platform/file_utils.h"
#include "pipeline/inputs/input.h"
#include "pipeline/road/driver.h"
#include "cli/settings.h"
#include "helpers/console_capture.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> final_and_input = {"in (qlmk final best).7z", "in.7z"};

// Makes <folder>/in.7z from files made in <folder>'s sibling "src".
fs::path make_input(const temp_folder& temp) {
  const fs::path source = temp / "src";
  fs::create_directories(source / "d" / "e");
  fs::create_directories(source / "empty" / "inner");
  fs::copy_file(SAMPLES_DIR "/notes.txt", source / "notes.txt");
  fs::copy_file(SAMPLE_HELLO_BINARY, source / "d" / "hello");
  if (run_binary(MAKE_WAVE_BINARY, {path_text(source / "d" / "e" / "my wave.wav")}).status != 0) {
    throw std::runtime_error("make_wave failed");
  }
  const fs::path folder = temp / "run";
  fs::create_directories(folder);
  make_archive(folder / "in.7z", source, {"notes.txt", "d", "empty"});
  return folder;
}

class whole_program_level : public ::testing::TestWithParam<const char*> {};

TEST_P(whole_program_level, FinalArchiveHoldsExactlyTheInputAndNothingIsLeftBehind) {
  REQUIRE_ARCHIVER();
  temp_folder temp;
  const fs::path folder = make_input(temp);
  const std::string input_checksum = file_checksum(folder / "in.7z");

  std::vector<std::string> args = {"/j2", "/nobcj2"};
  if (*GetParam() != '\0') args.push_back(GetParam());
  args.push_back("in");
  const program_output result = run_quillmark(args, folder);

  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(folder_names(folder), final_and_input);
  EXPECT_EQ(file_checksum(folder / "in.7z"), input_checksum);
  const fs::path final_archive = folder / "in (qlmk final best).7z";
  const auto content = content_summary(final_archive);
  EXPECT_EQ(content, content_summary(folder / "in.7z"));
  EXPECT_EQ(content.size(), 7u);  // three files, four folders
  const program_output test = run_7zz({"t", path_text(final_archive)});
  EXPECT_EQ(test.status, 0) << test.out << test.err;
  // The per-file search's filters (BCJ or BCJ2 for the program, Delta for the wave) are what
  // beat the archiver's own choice of filters: this holds once that search is in.
  if (*GetParam() == '\0') {
    make_archive(temp / "mx9.7z", temp / "src", {"notes.txt", "d", "empty"}, {"-mx=9"});
    EXPECT_LT(measure_size(final_archive), measure_size(temp / "mx9.7z"));
  }
}

INSTANTIATE_TEST_SUITE_P(levels, whole_program_level, ::testing::Values("", "/z0", "/z4"),
                         [](const ::testing::TestParamInfo<const char*>& level) {
                           return *level.param == '\0' ? std::string("default") : std::string(level.param + 1);
                         });

// Every group run fails as the archiver fails when it cannot read its list file.
class failing_group_runs final : public runner {
 public:
  run_result run(const run_request& request, const output_sink& on_output) override {
    run_request changed = request;
    if (!changed.args.empty() && changed.args.back() == "@.qlmk-1.lst") changed.args.back() = "@absent.lst";
    return real_.run(changed, on_output);
  }

 private:
  process_runner real_;
};

TEST(whole_program, FailedGroupStopsTheArchiveAndLeavesInputAndEarlierResultAlone) {
  REQUIRE_ARCHIVER();
  temp_folder temp;
  const fs::path folder = make_input(temp);
  // An earlier result: the input itself holds the input's files.
  fs::copy_file(folder / "in.7z", folder / "in (qlmk final best).7z");
  const std::string input_checksum = file_checksum(folder / "in.7z");

  run_settings settings = default_settings();
  settings.archiver_path = test_archiver();
  settings.jobs = 2;
  settings.skipped_filters.set(filter_bcj2);
  // One group and no per-file codec search: the group is reached after a few runs.
  settings.ignore_level = 6;
  failing_group_runs runner;
  console_capture capture;
  const std::string name = path_text(folder / "in");
  const archive_report report =
      process_archive(input_source{input_kind::seven_zip, name}, settings,
                      identify_archiver(runner, settings.archiver_path), runner, capture.get());

  EXPECT_FALSE(report.succeeded);
  EXPECT_EQ(capture.err().rfind("ERROR: " + name + ": adding group 1 failed: ", 0), 0u) << capture.err();
  EXPECT_NE(capture.err().find("absent.lst"), std::string::npos) << capture.err();  // the archiver's own message
  // The records of the files' searches stay for the next run; they go when a run ends well.
  EXPECT_EQ(folder_names(folder),
            (std::vector<std::string>{"in (qlmk final best).7z", "in (qlmk records).jsonl", "in.7z"}));
  EXPECT_EQ(file_checksum(folder / "in (qlmk final best).7z"), input_checksum);
  EXPECT_EQ(file_checksum(folder / "in.7z"), input_checksum);
}

}  // namespace
}  // namespace qm::testing
