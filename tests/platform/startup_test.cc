// The built program with names outside any code page: the arguments reach it intact
// (on Windows through the wide command line) and name the right files on disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/archive_paths.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

using ::testing::HasSubstr;

TEST(Startup, NonAsciiArchiveNameReachesTheFileSystem) {
  REQUIRE_ARCHIVER();
  testing::temp_folder temp;
  const std::string name = "Ärchiv 日本 ü";
  testing::write_file(temp / (name + ".7z"), "not really an archive");
  // The archive is found, listing it fails, and nothing is left. (The archiver must be real:
  // a program that is no 7-Zip now stops the run before any archive is looked at.)
  const std::string no_archiver = "/l" + testing::test_archiver();

  const testing::program_output found = testing::run_quillmark({no_archiver, name}, temp.path());
  EXPECT_EQ(found.status, 1);
  EXPECT_THAT(found.err, HasSubstr("ERROR: " + name + ": "));
  EXPECT_EQ(testing::folder_names(temp.path()), std::vector<std::string>{name + ".7z"});
  EXPECT_EQ(testing::read_file(temp / (name + ".7z")), "not really an archive");

  const testing::program_output missing = testing::run_quillmark({no_archiver, "Fehlt ü"}, temp.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("the input is missing"));
  EXPECT_THAT(missing.err, HasSubstr("Fehlt ü.7z"));
}

}  // namespace
}  // namespace qm
