#pragma once
// Running real programs from end-to-end tests: the built quillmark and 7zz.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sevenzip/listing.h"

namespace qm::testing {

struct program_output {
  int status = -1;
  std::string out;
  std::string err;
};

program_output run_binary(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& working_dir = {});
program_output run_quillmark(const std::vector<std::string>& args, const std::filesystem::path& working_dir = {});
program_output run_7zz(const std::vector<std::string>& args, const std::filesystem::path& working_dir = {});

// The archiver the end-to-end tests use ("7zz", or "7z").
std::string test_archiver();
bool archiver_available();

// The test scripts provide every tool a test needs (they install and fetch them) and set
// QUILLMARK_TESTS_NO_SKIP=1; there a missing tool fails the test instead of skipping it.
bool skipping_is_failure();

// Makes archive (a path ending in ".7z") from the entries of folder (names relative to it).
void make_archive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                  const std::vector<std::string>& entries, const std::vector<std::string>& switches = {});
std::vector<listing_entry> list_archive(const std::filesystem::path& archive);
// A 7z archive as 7-Zip for Windows stores it, with the given Windows attributes
// (FILE_ATTRIBUTE_... bits, no Unix mode) for the listed paths: made as make_archive makes
// it, its header then rewritten, where no file system of this machine may hold such
// attributes (a hidden or not-indexed file on Unix or under an emulator).
void make_windows_archive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                          const std::vector<std::string>& entries, const std::map<std::string, std::uint32_t>& attributes,
                          const std::vector<std::string>& switches = {});

// "path|size|crc|modified" for files, "path/" for folders; sorted. Equal for equal content.
std::vector<std::string> content_summary(const std::filesystem::path& archive);

std::string file_checksum(const std::filesystem::path& path);  // a hash of the bytes
// The files below `folder`, "path|bytes-hash", sorted: equal for equal trees.
std::vector<std::string> tree_summary(const std::filesystem::path& folder);
// The files beside `folder`'s archives: every name in the folder, sorted.
std::vector<std::string> folder_names(const std::filesystem::path& folder);

}  // namespace qm::testing

// Skips a test whose tool is missing, and says so (fails it where skipping_is_failure()).
#define REQUIRE_TOOL(available, message)                        \
  do {                                                          \
    if (!(available)) {                                         \
      if (::qm::testing::skipping_is_failure()) {               \
        GTEST_FAIL() << message;                                \
      } else {                                                  \
        GTEST_SKIP() << message;                                \
      }                                                         \
    }                                                           \
  } while (0)

// An end-to-end test needs the archiver (on Windows: 7-Zip for Windows at its default path).
#define REQUIRE_ARCHIVER()                                                            \
  REQUIRE_TOOL(::qm::testing::archiver_available(),                                  \
               "no 7-Zip found (\"" << ::qm::testing::test_archiver()                \
                                    << "\" cannot be run): this end-to-end test needs the archiver")
