// Which 7-Zip a run works with: read from its banner, refused when it is none or too old.
#include "sevenzip/archiver_identity.h"
#include "platform/program_location.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace qm {
namespace {

TEST(ArchiverBanner, ReadsTheVersionOfEveryKnownBanner) {
  struct row {
    const char* output;
    int major, minor;
    bool p7zip;
  };
  // The name may be followed by a letter in parentheses, a bracketed word size, both or neither
  // before the number, and blank lines or CRLF may surround the banner. Only the "p7zip Version"
  // line marks the port: the last row has the same "(a)" as the third and is not p7zip.
  const row rows[] = {
      {"\n7-Zip (z) 26.02 (x64) : Copyright (c) 1999-2026 Igor Pavlov : 2026-06-25\n 64-bit locale=C.UTF-8\n", 26, 2,
       false},
      {"\r\n7-Zip 26.03 (x64) : Copyright (c) 1999-2026 Igor Pavlov : 2026-09-01\r\n\r\nUsage: 7z <command>\r\n", 26, 3,
       false},
      {"\n7-Zip (a) [64] 16.02 : Copyright (c) 1999-2016 Igor Pavlov : 2016-05-21\np7zip Version 16.02 "
       "(locale=C.UTF-8,Utf16=on,HugeFiles=on,64 bits,2 CPUs)\n",
       16, 2, true},
      {"\n7-Zip [64] 9.20  Copyright (c) 1999-2010 Igor Pavlov  2010-11-18\np7zip Version 9.20 (locale=C)\n", 9, 20,
       true},
      {"7-Zip (a) 19.00 (x64) : Copyright (c) 1999-2018 Igor Pavlov : 2019-02-21\n", 19, 0, false},
  };
  for (const row& expected : rows) {
    const auto version = parse_archiver_banner(expected.output);
    // An assertion, not an expectation, because the lines below dereference the optional.
    ASSERT_TRUE(version.has_value()) << expected.output;
    EXPECT_EQ(version->major, expected.major) << expected.output;
    EXPECT_EQ(version->minor, expected.minor) << expected.output;
    EXPECT_EQ(version->p7zip, expected.p7zip) << expected.output;
  }
  // The minor number is stored as an integer, so text() has to pad it to two digits: 26 and 2 give
  // "26.02".
  EXPECT_EQ(parse_archiver_banner(rows[0].output)->text(), "26.02");
  EXPECT_EQ(parse_archiver_banner(rows[3].output)->text(), "9.20");
}

TEST(ArchiverBanner, OutputOfOtherProgramsHoldsNoVersion) {
  for (const char* output : {"", "a.txt\nb.txt\n", "echo 7-Zip 26.02\n", "7-Zip : Copyright 26.02\n",
                             "Usage: 7z <command> 1.5\n", "7-Zipper 2.10 (x64)\n"}) {
    EXPECT_FALSE(parse_archiver_banner(output).has_value()) << output;
  }
}

// Answers every run with a fixed output and exit status.
class answering_runner final : public runner {
 public:
  answering_runner(std::string output, int status) : output_(std::move(output)), status_(status) {}
  // Records the request before answering, so that a test can count the runs and look at their
  // arguments. The output reaches the sink in one piece. Status -1 stands for a program that never
  // started, and only then is error_text filled, as the refusal message quotes it.
  run_result run(const run_request& request, const output_sink& on_output) override {
    requests.push_back(request);
    on_output(output_);
    run_result result;
    result.exit_status = status_;
    if (status_ == -1) result.error_text = "cannot start " + request.program + ": No such file or directory";
    return result;
  }
  std::vector<run_request> requests;

 private:
  std::string output_;
  int status_;
};

// Turns the outcome into text that one comparison can check: the message of the fatal_error, or
// "accepted" when nothing was thrown. Another type of exception passes through and fails the test.
std::string refusal(const std::string& output, int status) {
  answering_runner runner(output, status);
  try {
    identify_archiver(runner, "/opt/tools/7zz");
  } catch (const fatal_error& error) {
    return error.what();
  }
  return "accepted";
}

TEST(ArchiverIdentity, RefusesWhatCannotStartIsNo7ZipOrIsTooOld) {
  // rfind with position 0 can match only at the start, so this compares a prefix and leaves the
  // rest of the runner's own message open.
  EXPECT_EQ(refusal("", -1).rfind("ERROR: the archiver \"/opt/tools/7zz\" cannot be started: cannot start", 0), 0u);
  // Status 0 without a banner means a different program, which is worth a hint at /l; the failing
  // status 2 below is reported as the program's own failure instead.
  EXPECT_EQ(refusal("total 0\n", 0), "ERROR: \"/opt/tools/7zz\" is not a 7-Zip: it printed no 7-Zip banner. "
                                     "Name the 7-Zip program with /l.\n");
  // A program that fails before its banner (a 7-Zip on a full disk, killed, ...): its own failure.
  EXPECT_EQ(refusal("", 2), "ERROR: \"/opt/tools/7zz\" failed without printing its banner: exit status 2\n");
  // The banner is read correctly here and the release alone causes the refusal. 16.02 itself is
  // accepted, as the next test shows.
  EXPECT_EQ(refusal("7-Zip [64] 9.20  Copyright (c) 1999-2010 Igor Pavlov  2010-11-18\n", 0),
            "ERROR: \"/opt/tools/7zz\" is 7-Zip 9.20; 7-Zip 16.02 or later is needed.\n");
}

TEST(ArchiverIdentity, RunsTheProgramOnceWithoutArgumentsAndReportsIt) {
  answering_runner runner("\n7-Zip (a) [64] 16.02 : Copyright\np7zip Version 16.02 (locale=C)\n", 0);
  const archiver_identity archiver = identify_archiver(runner, "/opt/tools/7za");
  ASSERT_EQ(runner.requests.size(), 1u);
  EXPECT_EQ(runner.requests[0].program, "/opt/tools/7za");
  EXPECT_TRUE(runner.requests[0].args.empty());
  EXPECT_FALSE(archiver.keeps_named_links());
  // The expected text calls program_location too, so the test holds whether or not that path
  // exists on the machine. The line gives the plain release even for p7zip; the port shows in the
  // warning and in the key.
  EXPECT_EQ(archiver_line(archiver), "Archiver: 7-Zip 16.02 (" + program_location("/opt/tools/7za") + ")\n");
  EXPECT_EQ(archiver_warnings(archiver).rfind("Warning: this 7-Zip (p7zip) keeps file times to the whole second", 0),
            0u);

  answering_runner current("7-Zip (z) 26.02 (x64) : Copyright (c) 1999-2026 Igor Pavlov : 2026-06-25\n", 0);
  const archiver_identity modern = identify_archiver(current, "/opt/tools/7zz");
  EXPECT_TRUE(modern.keeps_named_links());
  EXPECT_EQ(archiver_line(modern), "Archiver: 7-Zip 26.02 (" + program_location("/opt/tools/7zz") + ")\n");
  EXPECT_EQ(archiver_warnings(modern), "");
  // Records name the release and the port, not the place: a cluster's nodes may keep 7-Zip elsewhere.
  EXPECT_EQ(archiver_key(archiver), "p7zip 16.02");
  // The two keys differ in the port's name as well as in the number, so records made with p7zip
  // and with 7-Zip stay apart.
  EXPECT_EQ(archiver_key(modern), "7-Zip 26.02");
}

}  // namespace
}  // namespace qm
