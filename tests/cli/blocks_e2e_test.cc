// The block stage with the real archiver, on a small archive at /fast: its lines, its archive
// competing with the other results in the report, a verified result, nothing left behind;
// /noblocks leaves the stage out.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/archive_paths.h"
#include "helpers/console_capture.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"
#include "platform/file_utils.h"

namespace qm::testing {
namespace {

namespace fs = std::filesystem;

TEST(BlocksEndToEnd, TheBlockStagesArchiveCompetesAndNoblocksLeavesItOut) {
  REQUIRE_ARCHIVER();
  temp_folder temp;
  const fs::path source = temp / "src";
  // Two texts of one name in two folders, and a wave: two groups at least.
  write_file(source / "a" / "notes.txt", "a line that repeats\na line that repeats\nand one that does not\n");
  write_file(source / "b" / "notes.txt", "a line that repeats\nand another one\n");
  ASSERT_EQ(run_binary(MAKE_WAVE_BINARY, {path_text(source / "tone.wav")}).status, 0);
  const fs::path work = temp / "work";
  fs::create_directories(work);
  make_archive(work / "in.7z", source, {"a", "b", "tone.wav"});

  const program_output with_blocks = run_quillmark({"/fast", "/j2", "/report:r.jsonl", "in"}, work);
  ASSERT_EQ(with_blocks.status, 0) << with_blocks.out << with_blocks.err;
  EXPECT_NE(with_blocks.out.find("The block stage: "), std::string::npos) << with_blocks.out;
  EXPECT_NE(with_blocks.out.find("Block 1 (group 1, "), std::string::npos) << with_blocks.out;
  EXPECT_NE(with_blocks.out.find("the block stage's result - size: "), std::string::npos) << with_blocks.out;
  EXPECT_NE(with_blocks.out.find("\nBlock stage: "), std::string::npos) << with_blocks.out;
  const fs::path result = work / "in (qlmk final best).7z";
  EXPECT_EQ(content_summary(result), content_summary(work / "in.7z"));
  EXPECT_EQ(run_7zz({"t", path_text(result)}).status, 0);

  const nlohmann::json report = nlohmann::json::parse(read_file(work / "r.jsonl"));
  const auto& stage = report["block_stage"];
  ASSERT_TRUE(stage.is_object()) << report;
  ASSERT_TRUE(stage["size"].is_number()) << stage;
  EXPECT_GT(stage["runs"].get<std::uint64_t>(), 0u);
  bool competed = false;
  std::uint64_t smallest = UINT64_MAX;
  for (const auto& candidate : report["result"]["candidates"]) {
    competed = competed || candidate["label"] == "the block stage's result";
    smallest = std::min(smallest, candidate["size"].get<std::uint64_t>());
  }
  EXPECT_TRUE(competed) << report["result"];
  EXPECT_LE(smallest, stage["size"].get<std::uint64_t>());
  bool phase_seen = false;
  for (const auto& phase : report["archiver_runs"]["phases"]) {
    if (phase["phase"] == "blocks") phase_seen = phase["runs"] == stage["runs"];
  }
  EXPECT_TRUE(phase_seen) << report["archiver_runs"];
  EXPECT_EQ(folder_names(work), (std::vector<std::string>{"in (qlmk final best).7z", "in.7z", "r.jsonl"}));

  remove_file(result);
  const program_output without = run_quillmark({"/fast", "/j2", "/noblocks", "in"}, work);
  ASSERT_EQ(without.status, 0) << without.out << without.err;
  EXPECT_EQ(without.out.find("block stage"), std::string::npos) << without.out;
  EXPECT_EQ(without.out.find("Block "), std::string::npos) << without.out;
  EXPECT_EQ(content_summary(result), content_summary(work / "in.7z"));
}

// The sizes a run recorded answer every trial of the same command's block stage: with the real
// archiver's commands the keys hold from one run to the next, only the blocks' archive is made
// again, the decisions and the result are the same, and that good run removes the records.
TEST(BlocksEndToEnd, TheSameCommandRunsNoTrialOfTheBlockStageWhoseSizeIsRecorded) {
  REQUIRE_ARCHIVER();
  temp_folder temp;
  const fs::path source = temp / "src";
  write_file(source / "a" / "notes.txt", "a line that repeats\na line that repeats\nand one that does not\n");
  write_file(source / "b" / "notes.txt", "a line that repeats\nand another one\n");
  ASSERT_EQ(run_binary(MAKE_WAVE_BINARY, {path_text(source / "tone.wav")}).status, 0);
  const fs::path work = temp / "work";
  fs::create_directories(work);
  make_archive(work / "in.7z", source, {"a", "b", "tone.wav"});
  const fs::path result = work / "in (qlmk final best).7z";

  // /keep: the records stay, as an interrupted run leaves them.
  const program_output first = run_quillmark({"/fast", "/j2", "/keep", "/report:first.jsonl", "in"}, work);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  ASSERT_TRUE(fs::exists(work / "in (qlmk records).jsonl"));
  rename_replacing(result, work / "first.7z");
  const program_output again = run_quillmark({"/fast", "/j2", "/report:again.jsonl", "in"}, work);
  ASSERT_EQ(again.status, 0) << again.out << again.err;

  const auto stage_of = [&](const char* report) {
    return nlohmann::json::parse(read_file(work / report))["block_stage"];
  };
  const nlohmann::json before = stage_of("first.jsonl");
  const nlohmann::json after = stage_of("again.jsonl");
  ASSERT_TRUE(after["size"].is_number()) << after;
  EXPECT_GT(before["runs"].get<std::uint64_t>(), before["blocks"].get<std::uint64_t>());
  EXPECT_EQ(after["runs"], after["blocks"]) << "only the blocks' archive is made again";
  for (const char* field : {"blocks", "merges", "splits", "chains_changed", "size"}) {
    EXPECT_EQ(after[field], before[field]) << field;
  }
  EXPECT_EQ(read_file(result), read_file(work / "first.7z"));
  EXPECT_FALSE(fs::exists(work / "in (qlmk records).jsonl"));
}

}  // namespace
}  // namespace qm::testing
