// The whole program on small archives, with the real archiver.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/archive_paths.h"
#include "platform/program_location.h"
#include "sevenzip/archiver_identity.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
// Named, not anonymous: the end-to-end files keep helpers under the same names (`quick`,
// `with_quick`, `old_7za`), and a unity build compiles several of them as one.
namespace driver_e2e {

namespace fs = std::filesystem;
using namespace qm::testing;

// Switches that keep the number of archiver runs small where a test needs no filters.
const std::vector<std::string> quick = {"/j2", "/nobcj2", "/nodelta", "/noexeppm", "/nodeflate"};

std::vector<std::string> with_quick(std::vector<std::string> args) {
  args.insert(args.begin(), quick.begin(), quick.end());
  return args;
}

std::vector<std::string> folders_of(const fs::path& archive) {
  std::vector<std::string> folders;
  for (const auto& entry : list_archive(archive)) {
    if (entry.folder) folders.push_back(entry.path + " " + entry.modified);
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

class DriverEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_ARCHIVER();
    const fs::path src = sources.path();
    write_file(src / "a/b/c/deep.txt", "deep inside\n");
    write_file(src / "a/b/mid.txt", "middle\n");
    write_file(src / "top.txt", "top level\n");
    fs::create_directories(src / "empty");
    fs::create_directories(src / "a/b/empty too");
    make_archive(work / "in.7z", src, {"a", "empty", "top.txt"});
    input_checksum = file_checksum(work / "in.7z");
  }

  void expect_nothing_but_the_input() {
    EXPECT_EQ(folder_names(work.path()), std::vector<std::string>{"in.7z"});
    EXPECT_EQ(file_checksum(work / "in.7z"), input_checksum);
  }

  temp_folder sources, work;
  std::string input_checksum;
};

TEST_F(DriverEndToEnd, KeepsEveryFolderWithItsTimeIncludingEmptyOnes) {
  const program_output result = run_quillmark(with_quick({"in"}), work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const fs::path final_archive = work / "in (qlmk final best).7z";
  ASSERT_TRUE(fs::exists(final_archive));
  EXPECT_EQ(folders_of(final_archive), folders_of(work / "in.7z"));
  EXPECT_EQ(folders_of(final_archive).size(), 5u);
  EXPECT_FALSE(fs::exists(work / "in~"));
  EXPECT_EQ(file_checksum(work / "in.7z"), input_checksum);
}

TEST_F(DriverEndToEnd, AcceptsAnAbsolutePathFromAnotherFolder) {
  temp_folder elsewhere;
  const std::string absolute = path_text(work / "in");
  const program_output result = run_quillmark(with_quick({absolute}), elsewhere.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(fs::exists(work / "in (qlmk final best).7z"));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// A missing input is said to be missing, with or without /o and in a folder that is
// missing too, and the inputs after it still run.
TEST_F(DriverEndToEnd, AMissingInputIsSaidToBeMissingAndTheOthersStillRun) {
  temp_folder out;
  const program_output result = run_quillmark(
      {"/j2", "/fast", "gone/nothing", "/o" + path_text(out.path()), "nothing-here", "in"}, work.path());
  EXPECT_EQ(result.status, 1);
  for (const std::string name : {"gone/nothing", "nothing-here"}) {
    // The paths as the platform writes them ("gone\\nothing" on Windows).
    EXPECT_NE(result.err.find("ERROR: " + name + ": the input is missing: there is no archive \"" +
                              path_text((work / (name + ".7z")).make_preferred()) + "\" and no file or folder \"" +
                              path_text((work / name).make_preferred()) + "\"\n"),
              std::string::npos)
        << result.err;
  }
  EXPECT_EQ(result.err.find("GENERAL FAILURE"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("cannot write"), std::string::npos) << result.err;
  EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"in (qlmk final best).7z"});
  expect_nothing_but_the_input();
}

TEST_F(DriverEndToEnd, BrokenAndEncryptedArchivesAreErrorsThatLeaveNothing) {
  struct row {
    const char* name;
    std::vector<std::string> make_switches;  // empty name below: write garbage instead
  };
  write_file(work / "corrupt.7z", std::string("7z\xBC\xAF\x27\x1C", 6) + std::string(200, 'x'));
  write_file(sources / "secret.txt", "secret\n");
  make_archive(work / "locked.7z", sources.path(), {"secret.txt"}, {"-psecret"});
  make_archive(work / "hidden.7z", sources.path(), {"secret.txt"}, {"-psecret", "-mhe=on"});
  for (const char* name : {"corrupt", "locked", "hidden"}) {
    const std::string archive = std::string(name) + ".7z";
    const std::string before = file_checksum(work / archive);
    const program_output result = run_quillmark({name}, work.path());
    EXPECT_EQ(result.status, 1) << name;
    EXPECT_NE(result.err.find(std::string("ERROR: ") + name + ": "), std::string::npos) << name << ": " << result.err;
    EXPECT_FALSE(fs::exists(work / (std::string(name) + "~"))) << name;
    EXPECT_FALSE(fs::exists(work / (std::string(name) + " (qlmk final best).7z"))) << name;
    EXPECT_EQ(file_checksum(work / archive), before) << name;
  }
  // A failed archive does not stop the ones named after it (/fast: any level shows that).
  const program_output mixed = run_quillmark(with_quick({"/fast", "corrupt", "in"}), work.path());
  EXPECT_EQ(mixed.status, 1);
  EXPECT_TRUE(fs::exists(work / "in (qlmk final best).7z"));
}

TEST_F(DriverEndToEnd, ExistingWorkFolderIsNeverTouched) {
  write_file(work / "in~/mine.txt", "the user's own file\n");
  const program_output result = run_quillmark({"in"}, work.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("in~"), std::string::npos) << result.err;
  EXPECT_EQ(read_file(work / "in~/mine.txt"), "the user's own file\n");
  EXPECT_EQ(folder_names(work / "in~"), std::vector<std::string>{"mine.txt"});
  EXPECT_FALSE(fs::exists(work / "in (qlmk final best).7z"));
}

TEST_F(DriverEndToEnd, NamesItsArchiverAndStopsBeforeAnyArchiveWhenOneIsNo7Zip) {
  // /fast: the banner is every level's, and a run of it costs a tenth of the default's.
  const program_output result = run_quillmark(with_quick({"/fast", "in"}), work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const auto version = parse_archiver_banner(run_7zz({}).out);
  ASSERT_TRUE(version.has_value());
  const std::string expected = "Quillmark v0.00 alpha #b19 by Orvandel\n\nArchiver: 7-Zip " + version->text() + " (" +
                               program_location(test_archiver()) + ")\n";
  EXPECT_EQ(result.out.substr(0, expected.size()), expected);
  fs::remove(work / "in (qlmk final best).7z");

  // Named only for the second archive, it still stops the run before the first.
  const std::string not_7zip = path_text(fs::absolute(ECHO_ARGS_BINARY));
  const program_output wrong = run_quillmark({"in", "/l" + not_7zip, "in"}, work.path());
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "ERROR: \"" + not_7zip + "\" is not a 7-Zip: it printed no 7-Zip banner. Name the 7-Zip "
                       "program with /l.\n");
  expect_nothing_but_the_input();

  const std::string absent = path_text(work / "no-such-7z");
  const program_output missing = run_quillmark({"/l" + absent, "in"}, work.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("ERROR: the archiver \"" + absent + "\" cannot be started: ", 0), 0u) << missing.err;
  expect_nothing_but_the_input();
}

TEST(ProgramEndToEnd, BannerUsageAndStatuses) {
  const program_output none = run_quillmark({});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out.rfind("Quillmark v0.00 alpha #b19 by Orvandel\n\nThis program will test", 0), 0u);
  for (const char* help : {"/?", "-h", "--help"}) {
    const program_output result = run_quillmark({help});
    EXPECT_EQ(result.status, 0) << help;
    EXPECT_NE(result.out.find("Usage: "), std::string::npos) << help;
  }
  // The banner's line as it is, and the version that names the packages (CMakeLists.txt).
  EXPECT_EQ(run_quillmark({"--version"}).out,
            "Quillmark v0.00 alpha #b19 by Orvandel\nPackage: quillmark " QUILLMARK_PACKAGE_VERSION "\n");
  const program_output switches_only = run_quillmark({"/d64m", "/nodelta"});
  EXPECT_EQ(switches_only.status, 0);
  EXPECT_EQ(switches_only.out, "Quillmark v0.00 alpha #b19 by Orvandel\n\n");
  // A mistyped switch is named before anything else happens; it still changes nothing.
  const program_output typo = run_quillmark({"/fsat", "/nodelta", "/clutser"});
  EXPECT_EQ(typo.status, 0);
  EXPECT_EQ(typo.out, "Quillmark v0.00 alpha #b19 by Orvandel\n\nWarning: ignored the unknown switch \"/fsat\"\n"
                      "Warning: ignored the unknown switch \"/clutser\"\n");
  const program_output quiet_typo = run_quillmark({"/q", "/fsat"});
  EXPECT_EQ(quiet_typo.out, "Warning: ignored the unknown switch \"/fsat\"\n");
  const program_output txz = run_quillmark({"/txz", "never-processed"});
  EXPECT_EQ(txz.status, 1);
  EXPECT_EQ(txz.err, "ERROR: This switch is not yet fully implemented . . .");
  const program_output compat = run_quillmark({"/compat9.20", "never-processed"});
  EXPECT_EQ(compat.status, 1);
  EXPECT_EQ(compat.err.rfind("ERROR: /compat# takes readers joined by commas: a 7-Zip release", 0), 0u) << compat.err;
}

}  // namespace driver_e2e
}  // namespace qm
