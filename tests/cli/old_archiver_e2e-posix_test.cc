// 7-Zip 16.02 (p7zip, the 7z/7za of older distributions) as the archiver: the trials of
// methods it lacks (ARM64, RISCV) fail and lose like any failed trial, every other
// decision is the one it makes without them, and the result is verified and complete.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "base/archive_paths.h"
#include "base/text_format.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
// Named, not anonymous: the end-to-end files keep helpers under the same names (`quick`,
// `with_quick`, `old_7za`), and a unity build compiles several of them as one.
namespace old_archiver_e2e {

namespace fs = std::filesystem;
using namespace qm::testing;

const std::string old_7za = SEVEN_ZIP_16_02_BINARY;

// The lines that carry the search's decisions: every win and every group header.
std::vector<std::string> decision_lines(const std::string& output) {
  std::vector<std::string> lines;
  std::string read;
  std::istringstream stream(output);
  while (std::getline(stream, read)) {
    const std::string line(after_last_return(read));
    if (line.find(" - best") != std::string::npos || line.find("] Filter: ") != std::string::npos) {
      lines.push_back(line.substr(line.find_first_not_of(" 0123456789.%")));
    }
  }
  return lines;
}

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

class OldArchiver : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_ARCHIVER();
    REQUIRE_TOOL(fs::exists(old_7za) && fs::exists(ARM64_PROGRAM),
                 "7-Zip 16.02 is not fetched (scripts/fetch-7zip.sh BUILD_DIR old): " << old_7za);
  }

  // An ARM64 program's machine code (16 KiB of the fetched ARM64 7za's code section,
  // which begins at 0x31c0; the pinned package never changes) and a text, with times
  // in whole seconds: p7zip keeps no fractions, and the comparison is then exact.
  void make_input(const fs::path& folder) {
    const std::string program = read_file(ARM64_PROGRAM);
    ASSERT_GE(program.size(), 32768u);
    write_file(sources / "bin/arm64-code", program.substr(16384, 16384));
    write_file(sources / "notes.txt", read_file(fs::path(SAMPLES_DIR) / "notes.txt"));
    const auto whole_second = std::chrono::time_point_cast<std::chrono::seconds>(fs::file_time_type::clock::now());
    for (const char* name : {"bin/arm64-code", "notes.txt", "bin"}) {
      fs::last_write_time(sources / name, fs::file_time_type(whole_second));
    }
    make_archive(folder / "mixed.7z", sources.path(), {"bin", "notes.txt"});
  }

  temp_folder sources, work, reference;
};

TEST_F(OldArchiver, MethodsItLacksFailAndLoseAndEverythingElseStands) {
  make_input(work.path());
  const std::string input_checksum = file_checksum(work / "mixed.7z");
  const program_output result = run_quillmark({"/j2", "/l" + old_7za, "mixed"}, work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("\nArchiver: 7-Zip 16.02 (" + old_7za + ")\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\nWarning: this 7-Zip (p7zip) keeps file times to the whole second"),
            std::string::npos);
  // Both files try both filters, and each such trial fails with the archiver's message.
  EXPECT_EQ(count_of(result.out, "\nARM64 - failed: "), 2u) << result.out;
  EXPECT_EQ(count_of(result.out, "\nRISCV - failed: "), 2u) << result.out;
  EXPECT_EQ(count_of(result.out, " - failed"), 4u) << result.out;

  const fs::path final_archive = work / "mixed (qlmk final best).7z";
  EXPECT_EQ(content_summary(final_archive), content_summary(work / "mixed.7z"));
  EXPECT_EQ(run_7zz({"t", "--", path_text(final_archive)}).status, 0);
  EXPECT_EQ(file_checksum(work / "mixed.7z"), input_checksum);
  EXPECT_EQ(folder_names(work.path()), (std::vector<std::string>{"mixed (qlmk final best).7z", "mixed.7z"}));

  // The same search without those two filters decides everything alike, byte for byte.
  fs::copy_file(work / "mixed.7z", reference / "mixed.7z");
  const program_output without =
      run_quillmark({"/j2", "/l" + old_7za, "/noarm64", "/noriscv", "mixed"}, reference.path());
  ASSERT_EQ(without.status, 0) << without.out << without.err;
  EXPECT_EQ(count_of(without.out, " - failed"), 0u) << without.out;
  EXPECT_EQ(decision_lines(result.out), decision_lines(without.out));
  EXPECT_FALSE(decision_lines(result.out).empty());
  EXPECT_EQ(file_checksum(final_archive), file_checksum(reference / "mixed (qlmk final best).7z"));
}

// p7zip stores a link named on its command line or in a list file as a regular file.
TEST_F(OldArchiver, ArchiveWithALinkIsRefusedRatherThanAltered) {
  write_file(sources / "a.txt", "the target\n");
  fs::create_symlink("a.txt", sources / "inside");
  make_archive(work / "links.7z", sources.path(), {"a.txt", "inside"}, {"-snl"});
  const std::string checksum = file_checksum(work / "links.7z");
  const program_output result = run_quillmark({"/j2", "/l" + old_7za, "links"}, work.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("ERROR: links: \"inside\" is a symbolic link, which 7-Zip 16.02 would store as a "
                            "regular file"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(folder_names(work.path()), std::vector<std::string>{"links.7z"});
  EXPECT_EQ(file_checksum(work / "links.7z"), checksum);
}

}  // namespace old_archiver_e2e
}  // namespace qm
