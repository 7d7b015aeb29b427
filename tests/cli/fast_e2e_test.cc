// /fast with the real archiver: verified, the same content, the same archive for every /j,
// and not larger than the archiver's own -mx=9.
#include <gtest/gtest.h>

#include "base/archive_paths.h"
#include "platform/file_utils.h"
#include "helpers/console_capture.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> entries = {"notes.txt", "d", "empty", "a name.txt", "zero"};

void make_sources(const fs::path& source) {
  fs::create_directories(source / "d" / "e");
  fs::create_directories(source / "empty" / "inner");
  fs::copy_file(SAMPLES_DIR "/notes.txt", source / "notes.txt");
  fs::copy_file(SAMPLE_HELLO_BINARY, source / "d" / "hello");
  ASSERT_EQ(run_binary(MAKE_WAVE_BINARY, {path_text(source / "d" / "e" / "my wave.wav")}).status, 0);
  write_file(source / "a name.txt", "a small file with a blank in its name\n");
  write_file(source / "zero", "");
}

// What stays on the screen, without the summary (its time differs from run to run).
std::string screen_lines(const std::string& out) {
  std::string lines;
  for (const std::string& line : visible_lines(out)) {
    if (line.rfind("Result:", 0) != 0) lines += line + "\n";
  }
  return lines;
}

TEST(Fast, VerifiedSameForEveryJobCountAndNotLargerThanMaximumCompression) {
  REQUIRE_ARCHIVER();
  temp_folder temp;
  make_sources(temp / "src");
  fs::create_directories(temp / "one");
  fs::create_directories(temp / "two");
  make_archive(temp / "one" / "in.7z", temp / "src", entries);
  fs::copy_file(temp / "one" / "in.7z", temp / "two" / "in.7z");
  make_archive(temp / "mx9.7z", temp / "src", entries, {"-mx=9"});

  const program_output serial = run_quillmark({"/fast", "/j1", "in"}, temp / "one");
  const program_output parallel = run_quillmark({"/fast", "/j2", "in"}, temp / "two");
  ASSERT_EQ(serial.status, 0) << serial.out << serial.err;
  ASSERT_EQ(parallel.status, 0) << parallel.out << parallel.err;
  EXPECT_NE(serial.out.find("Per-file search: "), std::string::npos);

  const fs::path result = temp / "one" / "in (qlmk final best).7z";
  EXPECT_EQ(content_summary(result), content_summary(temp / "one" / "in.7z"));
  const program_output test = run_7zz({"t", path_text(result)});
  EXPECT_EQ(test.status, 0) << test.out << test.err;
  EXPECT_EQ(screen_lines(parallel.out), screen_lines(serial.out));
  EXPECT_EQ(read_file(temp / "two" / "in (qlmk final best).7z"), read_file(result));
  EXPECT_LE(measure_size(result), measure_size(temp / "mx9.7z"));
  const std::vector<std::string> left = {"in (qlmk final best).7z", "in.7z"};
  EXPECT_EQ(folder_names(temp / "one"), left);
  EXPECT_EQ(folder_names(temp / "two"), left);
}

}  // namespace
}  // namespace qm::testing
