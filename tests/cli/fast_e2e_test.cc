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
  EXPECT_EQ(decision_lines(parallel.out), decision_lines(serial.out));
  EXPECT_EQ(read_file(temp / "two" / "in (qlmk final best).7z"), read_file(result));
  EXPECT_LE(measure_size(result), measure_size(temp / "mx9.7z"));
  const std::vector<std::string> left = {"in (qlmk final best).7z", "in.7z"};
  EXPECT_EQ(folder_names(temp / "one"), left);
  EXPECT_EQ(folder_names(temp / "two"), left);
}

// More work never gives a larger archive: the default also runs /fast's search and its block
// stage, whose result competes with its own. On these two texts /fast's one block beats the default's two groups
// (and 7-Zip's -mx=9, which the default kept before).
TEST(Fast, TheDefaultEndsNoLargerThanFast) {
  REQUIRE_ARCHIVER();
  temp_folder temp;
  std::string table, notes;
  for (int row = 0; row < 400; ++row) table += std::to_string(row * 7) + "," + std::to_string(row % 13) + "\n";
  for (int row = 0; row < 300; ++row) notes += "line " + std::to_string(row * row % 97) + " of the notes\n";
  write_file(temp / "src" / "table.csv", table);
  write_file(temp / "src" / "notes.txt", notes);
  // Few trials: no executable filter, no Deflate, Bzip2 or PPMd per file, no re-evaluation.
  const std::vector<std::string> few = {"/j2",    "/z2",     "/nobcj2", "/nobcj1",  "/noarm64", "/noarm",    "/noarmt",
                                        "/noriscv", "/noia64", "/noppc", "/nosparc", "/noexeppm", "/nodeflate"};
  std::vector<std::uint64_t> sizes;
  for (const bool fast : {true, false}) {
    const fs::path folder = temp / (fast ? "fast" : "default");
    fs::create_directories(folder);
    make_archive(folder / "in.7z", temp / "src", {"table.csv", "notes.txt"});
    std::vector<std::string> args = few;
    if (fast) args.push_back("/fast");
    args.push_back("in");
    const program_output result = run_quillmark(args, folder);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    sizes.push_back(measure_size(folder / "in (qlmk final best).7z"));
    if (fast) continue;
    // The full search's result and the quick search's both compete, and the summary names the kept one.
    EXPECT_NE(result.out.find("The quick search (/fast):"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nthe search's result - size: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nthe quick search's result - size: "), std::string::npos) << result.out;
    // The quick search ends with /fast's own block stage, so its result is what /fast keeps.
    EXPECT_NE(result.out.find("The quick search's block stage (/fast): "), std::string::npos) << result.out;
    EXPECT_TRUE(result.out.find("\nKept: the quick search's result, ") != std::string::npos ||
                result.out.find("\nKept: the block stage's result, ") != std::string::npos)
        << result.out;
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"in (qlmk final best).7z", "in.7z"}));
  }
  EXPECT_LE(sizes[1], sizes[0]);
}

}  // namespace
}  // namespace qm::testing
