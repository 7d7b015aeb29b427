#include "sevenzip/archive_checks.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "platform/runner.h"

namespace qm {
namespace {

TEST(HashOutput, ReadsTheTableBetweenItsRules) {
  // The size of sub/b c.txt has 17 digits and overruns its 13-character column, so fixed columns
  // would misread that row. The name " lead and trail " keeps its own blanks, since only two
  // blanks separate size and name. The folder row has neither CRC nor size and gives no entry, nor
  // does the total below the second rule: four entries remain.
  const std::string text =
      "\n7-Zip (z) 26.02 (x64)\n\nScanning\n3 files, 12 bytes (1 KiB)\n\n"
      "CRC32             Size  Name\r\n"
      "-------- -------------  ------------\r\n"
      "363A3020             6  a.txt\r\n"
      "00000000             0  empty\r\n"
      "4E05DF42             6   lead and trail \r\n"
      "DD3861A8 12345678901234567  sub/b c.txt\r\n"
      "                        sub/folder/\r\n"
      "-------- -------------  ------------\r\n"
      "D55E8982-00000001            17  \r\n"
      "\nCRC32  for data:              D55E8982-00000001\n";
  const auto table = parse_hash_output(text);
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table.at("a.txt").crc, "363A3020");
  EXPECT_EQ(table.at("a.txt").size, 6u);
  EXPECT_EQ(table.at("empty").crc, "");  // as a listing shows an empty file
  EXPECT_EQ(table.at(" lead and trail ").size, 6u);
  EXPECT_EQ(table.at("sub/b c.txt").size, 12345678901234567u);
  EXPECT_TRUE(parse_hash_output("no table at all\n").empty());
}

// A run that ended without 7-Zip's own verdict says nothing about the archive it read:
// a check must be able to tell it from a run that found the archive bad.
TEST(DataCrcSum, ReadsTheSumWithItsCarry) {
  EXPECT_EQ(parse_data_crc_sum("Files: 2\n\nCRC32  for data:              1EF1EE63-00000001\n"
                               "CRC32  for data and names:    ABB27216-00000003\n"),
            0x11EF1EE63u);
  EXPECT_EQ(parse_data_crc_sum("CRC32  for data:              363A3020\r\n"), 0x363A3020u);
  EXPECT_EQ(parse_data_crc_sum("Everything is Ok\n"), std::nullopt);
  EXPECT_EQ(parse_data_crc_sum("CRC32  for data:              36Z\n"), std::nullopt);
}

// A run that ended without 7-Zip's own verdict says nothing about the archive it read:
// a check must be able to tell it from a run that found the archive bad.
TEST(CheckRun, TellsARunThatDidNotFinishFromOneThatFailed) {
  struct run_case {
    const char* name;
    run_result result;
    bool incomplete;
  };
  // A verdict of 7-Zip counts as finished even when it is only a warning (status 1). The last row
  // has status 0 and still counts as incomplete, because the batch system's message alone decides
  // it.
  const run_case cases[] = {
      {"7-Zip's fatal error", {2, "ERROR: Data Error : a.txt", false, ""}, false},
      {"7-Zip's warning", {1, "WARNING: a.txt", false, ""}, false},
      {"killed by a signal", {137, "killed by signal 9 (Killed)", false, ""}, true},
      {"stopped", {255, "", false, ""}, true},
      {"never started", {-1, "No such file or directory", false, ""}, true},
      {"lost by the batch system", {0, "", false, "srun: error: node lost"}, true},
  };
  for (const auto& [name, result, incomplete] : cases) {
    SCOPED_TRACE(name);
    try {
      // Every row must throw; returning normally reaches ADD_FAILURE.
      check_run(result, "cannot list \"x.7z\"");
      ADD_FAILURE() << "no error";
    } catch (const run_incomplete_error& error) {
      EXPECT_TRUE(incomplete) << error.what();
    } catch (const archive_error& error) {
      EXPECT_FALSE(incomplete) << error.what();
      EXPECT_NE(std::string(error.what()).find("cannot list \"x.7z\": "), std::string::npos);
    }
  }
  EXPECT_NO_THROW(check_run(run_result{0, "", false, ""}, "cannot list"));
}

}  // namespace
}  // namespace qm
