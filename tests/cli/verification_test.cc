/*
 * Tests two things on hand-made data: the comparison of an input's listing with a result's, and
 * the text that reports finished runs. The comparison tests build two lists of entries, pass them
 * to compare_contents and look at its differences, which make the check fail, or its warnings,
 * which do not. The summary test compares whole strings, so a change in wording, rounding or
 * padding has to be made here too.
 */
#include "cli/verification.h"

#include <gtest/gtest.h>

#include "cli/summary.h"

namespace qm {
namespace {

// The fixed attributes and the default time keep two entries of the same path equal, so a test
// shows just the field it changes.
listing_entry file(const std::string& path, std::uint64_t size, const std::string& crc,
                   const std::string& time = "t1") {
  listing_entry entry;
  entry.path = path;
  entry.size = size;
  entry.crc = crc;
  entry.modified = time;
  entry.attributes = "A -rw-r--r--";
  return entry;
}

listing_entry folder(const std::string& path, const std::string& time = "t0") {
  listing_entry entry;
  entry.path = path;
  entry.folder = true;
  entry.modified = time;
  entry.attributes = "D drwxr-xr-x";
  return entry;
}

TEST(Verification, EqualContentPassesWhateverTheOrder) {
  const std::vector<listing_entry> input = {folder("d"), file("d/a", 3, "AA"), file("b", 0, "")};
  const std::vector<listing_entry> result = {file("b", 0, ""), file("d/a", 3, "AA"), folder("d")};
  EXPECT_TRUE(compare_contents(input, result, false).passed());
}

TEST(Verification, ReportsEveryKindOfDifference) {
  const std::vector<listing_entry> input = {folder("d"), folder("empty"), file("d/a", 3, "AA"), file("b", 5, "BB"),
                                            file("c", 1, "CC")};
  const std::vector<listing_entry> result = {folder("d"), file("d/a", 4, "AB"), file("b", 5, "BB", "t2"),
                                             file("b", 5, "BB", "t2"), file("extra", 1, "EE")};
  const verification_result verification = compare_contents(input, result, false);
  // The differences come in path order, not in the order of either list. The second copy of "b"
  // adds only the line about the duplicate: its changed time is reported once. "d/a" differs in
  // two fields and gives two lines.
  const std::vector<std::string> expected = {
      "the result holds \"b\" twice", "\"b\": modified t1 became t2", "missing \"c\"",
      "\"d/a\": size 3 became 4",     "\"d/a\": CRC AA became AB",    "missing folder \"empty\"",
      "unexpected \"extra\"",
  };
  EXPECT_EQ(verification.differences, expected);
  // The limit of 2 shortens the list but not the count, which still gives all 7.
  EXPECT_EQ(describe_differences(verification, 2),
            "the result holds \"b\" twice; \"b\": modified t1 became t2; ... (7 differences in all)");
}

TEST(Verification, AFolderImplicitInTheInputIsOnlyAWarning) {
  const std::vector<listing_entry> input = {file("s/a", 3, "AA")};
  const std::vector<listing_entry> result = {folder("s"), file("s/a", 3, "AA")};
  const verification_result verification = compare_contents(input, result, false);
  EXPECT_TRUE(verification.passed());
  EXPECT_EQ(verification.warnings.size(), 1u);
  // "t" is not a parent of the input's only file, so here the added folder is a real difference.
  EXPECT_FALSE(compare_contents(input, {folder("t"), file("s/a", 3, "AA")}, false).passed());
}

TEST(Verification, SkippedFoldersAndPlatformMetadataAreNotErrors) {
  std::vector<listing_entry> input = {folder("d"), file("d/a", 3, "AA")};
  std::vector<listing_entry> result = {file("d/a", 3, "AA")};
  // The last argument decides whether the missing folder "d" is tolerated.
  EXPECT_TRUE(compare_contents(input, result, true).passed());
  EXPECT_FALSE(compare_contents(input, result, false).passed());
  input[1].attributes = "A -rw-r--r-- -2147450848";  // e.g. Windows-only attribute bits
  // The lists now differ in two ways, the extra number in the attributes of "d/a" and the folder's
  // time (t0 against t9), and each gives one warning.
  result.insert(result.begin(), folder("d", "t9"));
  const verification_result verification = compare_contents(input, result, false);
  EXPECT_TRUE(verification.passed());
  EXPECT_EQ(verification.warnings.size(), 2u);
}

TEST(Summary, LinesInTheirExactForm) {
  archive_report report;
  report.succeeded = report.has_result = true;
  report.input_size = 167595;
  report.final_size = 150123;
  report.archiver_runs = 5210;
  report.elapsed = std::chrono::seconds(133);
  // 150123 - 167595 is -17472, which is -10.4% of the input; 133 seconds are 2 minutes and 13
  // seconds.
  EXPECT_EQ(summary_lines(report), "\nResult: 167595 -> 150123 bytes (-10.4%), 5210 archiver runs in 0:02:13\n");
  // Five bytes more round to +0.0%, yet the line about discarding the result still appears: it
  // cannot depend on the rounded figure.
  report.final_size = 167600;
  report.elapsed = std::chrono::seconds(3 * 3600 + 5);
  EXPECT_EQ(summary_lines(report),
            "\nResult: 167595 -> 167600 bytes (+0.0%), 5210 archiver runs in 3:00:05\n"
            "The input archive is already as small or smaller: the result can be discarded.\n");
  report.wall_seconds = 10.0;
  report.busy_seconds = 9.75;
  EXPECT_EQ(timing_line(report),
            "Timing: 10.000 s wall, 9.750 s with archiver runs in flight, 0.250 s (2.50%) outside them\n");
  archive_report failed;
  failed.input_size = 1000;
  failed.archiver_runs = 10;
  // The failed report's 1000 bytes stay out of the sizes, but its 10 runs count: 5210 + 10 = 5220.
  EXPECT_EQ(total_line({report, failed}), "Total: 167595 -> 167600 bytes (+0.0%), 5220 archiver runs in 3:00:05\n");
}

}  // namespace
}  // namespace qm
