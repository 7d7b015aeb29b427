// Bad inputs: each gives a clear message and a non-zero status, leaves nothing behind and
// leaves the input as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/archive_paths.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_ARCHIVER();
    write_file(sources / "a.txt", std::string(5000, 'a') + "\n");
    make_archive(sources / "good.7z", sources.path(), {"a.txt"});
  }

  // Runs the program on `name` and checks the common promises; returns standard error.
  std::string run_failing(const std::string& name, const std::string& expected_message) {
    return run_failing_with({}, name, expected_message);
  }

  std::string run_failing_with(const std::vector<std::string>& switches, const std::string& name,
                               const std::string& expected_message) {
    const std::vector<std::string> before = folder_names(work.path());
    std::vector<std::string> checksums;
    for (const auto& file : before)
      checksums.push_back(fs::is_regular_file(work / file) ? file_checksum(work / file) : "");
    std::vector<std::string> args = switches;
    args.insert(args.end(), {"/j2", name});
    const program_output result = run_quillmark(args, work.path());
    EXPECT_NE(result.status, 0) << name;
    EXPECT_NE(result.err.find(expected_message), std::string::npos) << name << ": " << result.err;
    EXPECT_EQ(folder_names(work.path()), before) << name << ": something was left behind";
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (!checksums[i].empty()) {
        EXPECT_EQ(file_checksum(work / before[i]), checksums[i]) << before[i];
      }
    }
    return result.err;
  }

  temp_folder sources, work;
};

TEST_F(BadInput, FilesThatAreNoArchives) {
  const std::string good = read_file(sources / "good.7z");
  write_file(work / "truncated.7z", good.substr(0, good.size() / 2));
  write_file(work / "empty.7z", "");
  write_file(work / "text.7z", "just some text, not an archive\n");
  fs::create_directory(work / "folder.7z");
  run_failing("truncated", "ERROR: truncated: cannot list");
  run_failing("empty", "ERROR: empty: cannot list");
  run_failing("text", "ERROR: text: cannot list");
  run_failing("folder", "ERROR: folder: \"" + path_text(work / "folder.7z") + "\" is a folder, not an archive");
}

TEST_F(BadInput, ArchivesOfOtherFormats) {
  make_archive(work / "encrypted.zip", sources.path(), {"a.txt"}, {"-tzip", "-pSecret"});
  make_archive(sources / "good.zip", sources.path(), {"a.txt"}, {"-tzip"});
  const std::string zip = read_file(sources / "good.zip");
  write_file(work / "truncated.zip", zip.substr(0, zip.size() / 2));
  write_file(work / "text.zip", "just some text, not an archive\n");
  // A tarball whose gzip layer is sound but whose tar is cut short.
  make_archive(sources / "whole.tar", sources.path(), {"a.txt"}, {"-ttar"});
  write_file(sources / "damaged.tar", read_file(sources / "whole.tar").substr(0, 1000));
  make_archive(work / "damaged.tar.gz", sources.path(), {"damaged.tar"}, {"-tgzip"});
  // And one whose gzip layer itself is damaged.
  make_archive(sources / "corrupt.tar.gz", sources.path(), {"whole.tar"}, {"-tgzip"});
  std::string corrupt = read_file(sources / "corrupt.tar.gz");
  corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);
  write_file(work / "corrupt.tar.gz", corrupt);

  // ZipCrypto checks a password by one byte: once in 256 the empty one passes it, and 7-Zip
  // then fails on the data ("Data Error in encrypted file. Wrong password?").
  const std::string encrypted = run_failing("encrypted.zip", "ERROR: encrypted.zip: extraction failed: ERROR: ");
  EXPECT_NE(encrypted.find("Wrong password"), std::string::npos) << encrypted;
  run_failing("truncated.zip", "ERROR: truncated.zip: cannot list");
  run_failing("text.zip", "ERROR: text.zip: cannot list");
  run_failing("damaged.tar.gz", "ERROR: damaged.tar.gz: the tar inside is damaged");
  run_failing("corrupt.tar.gz", "ERROR: corrupt.tar.gz: extraction failed");
}

// Not on Windows: making a symbolic link needs a privilege there (wine makes none at all),
// and the small machine is a shell script that limits its memory with ulimit.
#ifndef _WIN32
TEST_F(BadInput, LinkThatPointsOutsideTheArchive) {
  fs::create_symlink("/etc/hostname", sources / "outside");
  make_archive(work / "links.7z", sources.path(), {"a.txt", "outside"}, {"-snl"});
  run_failing("links", "\"outside\" is a symbolic link that points outside the archive");
  fs::create_symlink("../../../escape", sources / "up");
  make_archive(work / "escape.7z", sources.path(), {"a.txt", "up"}, {"-snl"});
  // Refused from the listing, before 7-Zip's own check of what it extracts.
  run_failing("escape", "ERROR: escape: \"up\" is a symbolic link that points outside the archive (\"up\" -> \"../../../escape\")");
}

TEST_F(BadInput, LinkInsideTheArchiveStaysALink) {
  fs::create_symlink("a.txt", sources / "inside");
  make_archive(work / "inner.7z", sources.path(), {"a.txt", "inside"}, {"-snl"});
  const program_output result =
      run_quillmark({"/j2", "/nobcj2", "/nodelta", "/noexeppm", "/nodeflate", "inner"}, work.path());
  ASSERT_EQ(result.status, 0) << result.err;
  const auto entries = list_archive(work / "inner (qlmk final best).7z");
  const auto link =
      std::find_if(entries.begin(), entries.end(), [](const listing_entry& e) { return e.path == "inside"; });
  ASSERT_NE(link, entries.end());
  EXPECT_TRUE(link->link);
  EXPECT_EQ(content_summary(work / "inner (qlmk final best).7z"), content_summary(work / "inner.7z"));
}

TEST_F(BadInput, TooLittleMemoryForTheDictionary) {
  // A small machine: the archiver may use 60 MB, and 8 MB of data at /d1536m needs far more.
  std::string noise(8000000, '\0');
  std::uint64_t state = 88172645463325252u;
  for (char& c : noise) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    c = static_cast<char>(state);
  }
  write_file(sources / "big.bin", noise);
  make_archive(work / "big.7z", sources.path(), {"big.bin"}, {"-mx=0"});
  const fs::path limited = sources / "limited-archiver";
  write_file(limited, "#!/bin/sh\nulimit -v 60000\nexec " + test_archiver() + " \"$@\"\n");
  fs::permissions(limited, fs::perms::owner_all);
  const std::string err = run_failing_with({"/l" + path_text(limited), "/d1536m"}, "big", "GENERAL FAILURE");
  EXPECT_NE(err.find("No Filter - failed: ERROR: Can't allocate required memory!"), std::string::npos) << err;
}

#endif

TEST_F(BadInput, ReadOnlyInputIsOnlyRead) {
  fs::copy_file(sources / "good.7z", work / "good.7z");
  fs::permissions(work / "good.7z", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string checksum = file_checksum(work / "good.7z");
  // /fast: every level reads the input the same way, and writes only beside it.
  const program_output result =
      run_quillmark({"/j2", "/fast", "/nobcj2", "/nodelta", "/noexeppm", "good"}, work.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(file_checksum(work / "good.7z"), checksum);
  EXPECT_EQ(fs::status(work / "good.7z").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_TRUE(fs::exists(work / "good (qlmk final best).7z"));
}

// Not on Windows: the folder is made unwritable with chattr.
#ifndef _WIN32
TEST_F(BadInput, FolderWhereNothingCanBeWritten) {
  fs::copy_file(sources / "good.7z", work / "good.7z");
  // Root may write anywhere but into an immutable folder.
  if (run_binary("chattr", {"+i", path_text(work.path())}).status != 0) {
    GTEST_SKIP() << "cannot make a folder unwritable here (chattr +i failed)";
  }
  const std::string err = run_failing("good", "ERROR: good: cannot write beside the input");
  run_binary("chattr", {"-i", path_text(work.path())});
  EXPECT_EQ(err.find("GENERAL FAILURE"), std::string::npos);
}
#endif

}  // namespace
}  // namespace qm
