#include "sevenzip/archive_layout.h"

#include <gtest/gtest.h>

#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

// A start header saying the header at the end lies at `offset` and has `length` bytes.
std::string start_header(std::uint64_t offset, std::uint64_t length) {
  // Twelve bytes here, two 8-byte little-endian numbers and four zero bytes make 32 in all. The
  // initializer list keeps the zero bytes, where a plain string literal would end at the first
  // one. The format's checksum places stay zero, so the whole case also shows that a wrong
  // checksum is not reported.
  std::string header = {'7', 'z', '\xBC', '\xAF', '\x27', '\x1C', 0, 4, 0, 0, 0, 0};
  for (std::uint64_t value : {offset, length}) {
    for (int i = 0; i < 8; ++i) header += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return header + std::string(4, '\0');
}

std::optional<std::string> problem_of(const fs::path& path) {
  return seven_zip_layout_problem(path, fs::file_size(path));
}

TEST(ArchiveLayout, OnlyAWhole7zArchiveHasNoProblem) {
  temp_folder folder;
  struct layout_case {
    const char* name;
    std::string bytes;
    const char* problem;  // nullptr: whole
  };
  const layout_case cases[] = {
      {"whole", start_header(10, 6) + std::string(16, 'x'), nullptr},
      {"an archive of no files", start_header(0, 0), nullptr},
      {"cut short", start_header(10, 6) + std::string(15, 'x'), "the archive is cut short: 47 of its 48 bytes"},
      {"cut inside the start header", start_header(10, 6).substr(0, 20),
       "the archive is cut short: 20 bytes, less than its start header"},
      {"longer than its header", start_header(10, 6) + std::string(17, 'x'),
       "the archive holds 49 bytes, more than its 48"},
      {"never finished", start_header(0, 0) + std::string(100, 'x'),
       "the archive was never finished: its start header is blank"},
      {"a header beyond any size", start_header(UINT64_MAX - 8, 16), "the archive's start header is damaged"},
      {"zeros", std::string(64, '\0'), "the archive is not a 7z archive"},
      {"part of the signature", "7z\xBC", "the archive is not a 7z archive"},
      {"nothing", "", "the archive is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(folder / "a.7z", c.bytes);
    const auto problem = problem_of(folder / "a.7z");
    if (c.problem == nullptr) {
      EXPECT_FALSE(problem.has_value()) << *problem;
    } else {
      EXPECT_EQ(problem.value_or("whole"), c.problem);
    }
  }
}

TEST(ArchiveLayout, ArchivesOfTheRealArchiverAreWholeAndTheirHalvesAreNot) {
  REQUIRE_ARCHIVER();
  temp_folder folder;
  write_file(folder / "in/notes.txt", std::string(5000, 'n') + "some text\n");
  make_archive(folder / "a.7z", folder / "in", {"notes.txt"});
  EXPECT_FALSE(problem_of(folder / "a.7z").has_value());
  const std::string whole = read_file(folder / "a.7z");
  // The first half still begins with the 7z signature, so it is judged as a cut archive and not
  // passed over as some other file.
  write_file(folder / "half.7z", whole.substr(0, whole.size() / 2));
  EXPECT_TRUE(problem_of(folder / "half.7z").has_value());
}

}  // namespace
}  // namespace qm
