// The records of a run: what they are keyed by, the checkpoints, and what a good run removes.
#include "pipeline/keeping/run_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "base/content_hash.h"
#include "base/errors.h"
#include "platform/file_utils.h"
#include "helpers/scripted_runner.h"
#include "helpers/temp_folder.h"
#include "pipeline/keeping/file_records.h"

namespace qm {
namespace {

TEST(Resume, TimingLineGivesTheRecordsShareOfTheWallTime) {
  EXPECT_EQ(records_timing_line(0.25, 100.0),
            "Records: 0.250 s (0.25%) hashing, reading and writing records and checkpoints\n");
  EXPECT_EQ(records_timing_line(0.0, 0.0),
            "Records: 0.000 s (0.00%) hashing, reading and writing records and checkpoints\n");
}

// Records are kept by the search settings of a run; what only the command line reads
// must not make a later run search again.
TEST(Resume, CommandLineOnlySettingsLeaveTheSearchKeyAlone) {
  const run_settings base;
  const std::vector<std::pair<const char*, std::function<void(run_settings&)>>> neutral = {
      {"/j", [](run_settings& s) { s.jobs = 7; }},
      {"/skipdir", [](run_settings& s) { s.skip_dirs = true; }},
      {"/timing", [](run_settings& s) { s.show_timing = true; }},
      {"/keep", [](run_settings& s) { s.keep_records = true; }},
      {"/shard", [](run_settings& s) { s.shard_index = 1, s.shard_count = 3; }},
  };
  for (const auto& [what, change] : neutral) {
    run_settings changed = base;
    change(changed);
    EXPECT_EQ(per_file_search_key(changed), per_file_search_key(base)) << what;
  }
}

// A record of a method its own reader target cannot decode (an earlier build searched past
// the target) is not recalled: the file is searched again instead of failing every run.
TEST(Resume, ARecordTheTargetCannotReadIsNotRecalled) {
  struct record_case {
    const char* target;
    param_record record;
    bool recalled;
  };
  for (const auto& [target, record, recalled] : {
           record_case{"1602", {filter_arm64, 0, codec_lzma2, 3, 0, 2}, false},
           record_case{"1602", {filter_delta, 2, codec_bzip2, 0, 0, 0}, true},
           record_case{"2300", {filter_arm64, 0, codec_lzma2, 3, 0, 2}, true},
           record_case{"libarchive", {filter_delta, 2, codec_bzip2, 0, 0, 0}, false},
           record_case{"libarchive", {filter_delta, 2, codec_lzma, 4, 1, 0}, false},
           record_case{"libarchive", {filter_delta, 2, codec_lzma, 4, 0, 0}, true},
       }) {
    SCOPED_TRACE(std::string(target) + " " + record.filter().label() + " " + find_codec(record.codec_id).name);
    testing::temp_folder folder;
    const archive_paths paths(path_text(folder / "pack"));
    testing::write_file(paths.item("f.bin"), "data");
    run_settings settings;
    settings.compat = parse_reader_target(target);
    {
      run_records earlier(paths, settings, "7-Zip 26.02");
      file_outcome outcome;
      outcome.record = record;
      outcome.best_size = 10;
      earlier.keep(earlier.key_of("f.bin"), outcome);
    }
    run_records records(paths, settings, "7-Zip 26.02");
    const auto found = records.recall(records.key_of("f.bin"));
    ASSERT_EQ(found.has_value(), recalled);
    if (found) {
      EXPECT_EQ(found->record.bytes(), record.bytes());
    }
  }
}

// The checkpoint is the archive a line of the records describes: after a crash between a
// new line and its archive taking the name, the run goes on from the one before; a file
// that no line describes is not the program's and is refused.
TEST(Resume, TheCheckpointIsAnArchiveThatALineOfTheRecordsDescribes) {
  namespace fs = std::filesystem;
  qm::testing::temp_folder temp;
  const archive_paths paths(path_text(temp / "in"));
  const run_settings settings;
  run_records records(paths, settings, "7-Zip (z) 26.02 (x64)");
  records.note_for_groups({"a.txt", "xxh3-128:00", "7-Zip (z) 26.02 (x64)", "key"}, param_record{});
  const fs::path groups = temp / "groups.7z";
  // Each change to the groups archive replaces the file, as the group pass does; an archive
  // of the first group has 100 bytes, of the first two 200.
  const auto make_archive = [&](const fs::path& path, std::uint64_t size) {
    remove_file(path);
    qm::testing::write_minimal_seven_zip_archive(path, size);
  };
  make_archive(groups, 100);
  records.save_checkpoint(1, groups);
  make_archive(groups, 200);
  records.save_checkpoint(2, groups);
  EXPECT_NO_THROW(check_resume_files(paths));

  const fs::path restored = temp / "restored.7z";
  EXPECT_EQ(records.restore_checkpoint(restored, 3), 2u);
  EXPECT_EQ(measure_size(restored), 200u);

  // The crash: the line of group 2 is written, its archive has not yet taken the name.
  make_archive(paths.checkpoint_archive(), 100);
  EXPECT_NO_THROW(check_resume_files(paths));
  EXPECT_EQ(records.restore_checkpoint(restored, 3), 1u);
  EXPECT_EQ(measure_size(restored), 100u);

  remove_file(paths.checkpoint_archive());
  qm::testing::write_file(paths.checkpoint_archive(), "someone else's archive");
  EXPECT_THROW(check_resume_files(paths), archive_error);
  EXPECT_EQ(records.restore_checkpoint(restored, 3), 0u);
  EXPECT_EQ(qm::testing::read_file(paths.checkpoint_archive()), "someone else's archive");
}

// No checkpoint holds an archive that is not a whole 7z archive: none is kept, and one that an
// earlier run kept is the program's (it is not refused) but no run goes on from it, so that the
// pass starts over and its first checkpoint replaces it.
TEST(Resume, ACheckpointThatIsNoWhole7zArchiveIsNeitherKeptNorRestored) {
  namespace fs = std::filesystem;
  qm::testing::temp_folder temp;
  const archive_paths paths(path_text(temp / "in"));
  const run_settings settings;
  run_records records(paths, settings, "7-Zip (z) 26.02 (x64)");
  records.note_for_groups({"a.txt", "xxh3-128:00", "7-Zip (z) 26.02 (x64)", "key"}, param_record{});
  const fs::path groups = temp / "groups.7z";
  const fs::path restored = temp / "restored.7z";
  for (const std::string& bytes : {std::string(), std::string(100, '\0')}) {
    SCOPED_TRACE(bytes.size());
    remove_file(groups);
    qm::testing::write_file(groups, bytes);
    EXPECT_THROW(records.save_checkpoint(1, groups), archive_error);
    EXPECT_FALSE(fs::exists(paths.checkpoint_archive()));
    EXPECT_TRUE(read_records_lines(paths.records_file()).empty());
  }
  remove_file(groups);
  qm::testing::write_minimal_seven_zip_archive(groups, 100);
  records.save_checkpoint(1, groups);
  const std::vector<std::string> lines = read_records_lines(paths.records_file());
  ASSERT_EQ(lines.size(), 1u);
  const std::string key = parse_checkpoint_line(lines[0]).value().key;
  // As an earlier build could leave it: the archive and a line of this pass that describes it.
  for (const std::string& bytes : {std::string(), std::string(100, '\0')}) {
    SCOPED_TRACE(bytes.size());
    remove_file(paths.checkpoint_archive());
    qm::testing::write_file(paths.checkpoint_archive(), bytes);
    append_records_line(paths.records_file(), checkpoint_line({key, 1, bytes.size(),
                                                               content_hash(paths.checkpoint_archive()).value_or("")}));
    EXPECT_NO_THROW(check_resume_files(paths));
    EXPECT_EQ(records.restore_checkpoint(restored, 3), 0u);
    EXPECT_FALSE(fs::exists(restored));
  }
  records.save_checkpoint(1, groups);
  EXPECT_EQ(measure_size(paths.checkpoint_archive()), 100u);
  EXPECT_EQ(records.restore_checkpoint(restored, 3), 1u);
}

// A good run removes the records it made or recalled and its own checkpoint; an interrupted
// search at other settings keeps its records, its checkpoint and the lines describing it.
TEST(Resume, AGoodRunRemovesOnlyItsOwnRecordsAndCheckpoint) {
  namespace fs = std::filesystem;
  qm::testing::temp_folder temp;
  const archive_paths paths(path_text(temp / "in"));
  qm::testing::write_file(paths.item("a.txt"), "a");
  qm::testing::write_file(paths.item("b.txt"), "b");
  const std::string archiver = "7-Zip (z) 26.02 (x64)";
  run_settings level2;
  level2.ignore_level = 2;
  const run_settings level3;
  const fs::path groups = temp / "groups.7z";
  qm::testing::write_minimal_seven_zip_archive(groups, 100);
  {
    // Interrupted at /z2 after its first group.
    run_records interrupted(paths, level2, archiver);
    for (const char* item : {"a.txt", "b.txt"}) {
      const record_key key = interrupted.key_of(item);
      interrupted.keep(key, {param_record{}, 10, ""});
      interrupted.note_for_groups(key, param_record{});
    }
    interrupted.save_checkpoint(1, groups);
  }
  // A good run at /z3 that searched a.txt only (b.txt: another file of another input).
  run_records good(paths, level3, archiver);
  const record_key a3 = good.key_of("a.txt");
  good.keep(a3, {param_record{}, 11, ""});
  good.note_for_groups(a3, param_record{});
  EXPECT_EQ(good.remove_after_success(false), std::vector<fs::path>{paths.records_file()});
  EXPECT_FALSE(run_records(paths, level3, archiver).recall(a3).has_value()) << "this run's record is gone";
  run_records again(paths, level2, archiver);
  EXPECT_TRUE(again.recall(again.key_of("a.txt")).has_value());
  EXPECT_TRUE(again.recall(again.key_of("b.txt")).has_value());
  for (const char* item : {"a.txt", "b.txt"}) again.note_for_groups(again.key_of(item), param_record{});
  EXPECT_EQ(again.restore_checkpoint(temp / "restored.7z", 2), 1u) << "the interrupted search's checkpoint stays";
  EXPECT_NO_THROW(check_resume_files(paths));

  // The interrupted search then finishes: nothing of it is left.
  EXPECT_TRUE(again.remove_after_success(false).empty());
  EXPECT_FALSE(fs::exists(paths.records_file()));
  EXPECT_FALSE(fs::exists(paths.checkpoint_archive()));
  EXPECT_FALSE(fs::exists(paths.records_rewrite_file()));
}

// The block stage's trial sizes: a good run removes those it recalled or recorded, and those
// its own search recorded in an earlier run; another search's it did not use stay.
TEST(Resume, AGoodRunRemovesTheTrialSizesItUsedOrItsSearchRecorded) {
  namespace fs = std::filesystem;
  qm::testing::temp_folder temp;
  const archive_paths paths(path_text(temp / "in"));
  qm::testing::write_file(paths.item("a.txt"), "a");
  const std::string archiver = "7-Zip (z) 26.02 (x64)";
  run_settings level2;
  level2.ignore_level = 2;
  const run_settings level3;
  const auto noted = [&](const run_settings& settings) {
    auto records = std::make_unique<run_records>(paths, settings, archiver);
    records->note_for_groups(records->key_of("a.txt"), param_record{});
    return records;
  };
  noted(level2)->keep_trial_size("z2 only", 5);
  noted(level2)->keep_trial_size("both", 6);
  noted(level3)->keep_trial_size("z3 earlier", 8);

  const auto good = noted(level3);
  EXPECT_EQ(good->recall_trial_size("both"), 6u);
  EXPECT_EQ(good->recall_trial_size("none"), std::nullopt);
  good->keep_trial_size("z3 now", 7);
  EXPECT_EQ(good->remove_after_success(false), std::vector<fs::path>{paths.records_file()});
  std::vector<std::string> left;
  for (const auto& line : read_records_lines(paths.records_file())) {
    if (const auto measured = parse_trial_size_line(line)) left.push_back(measured->key);
  }
  EXPECT_EQ(left, std::vector<std::string>{"z2 only"});
  EXPECT_EQ(noted(level2)->recall_trial_size("z2 only"), 5u);
  EXPECT_TRUE(noted(level2)->remove_after_success(false).empty()) << "its own search's go without a recall";
  EXPECT_FALSE(fs::exists(paths.records_file()));
}

// Sizes of 0 are no trial's: nothing is written that a later run would recall.
TEST(Resume, NoRecordOrTrialSizeOfZeroBytesIsKept) {
  qm::testing::temp_folder temp;
  const archive_paths paths(path_text(temp / "in"));
  qm::testing::write_file(paths.item("a.txt"), "a");
  const run_settings settings;
  run_records records(paths, settings, "7-Zip (z) 26.02 (x64)");
  const record_key key = records.key_of("a.txt");
  records.keep(key, {param_record{}, 0, ""});
  records.keep_trial_size("trial", 0);
  EXPECT_EQ(records.lines_written(), 0u);
  EXPECT_TRUE(read_records_lines(paths.records_file()).empty());
  EXPECT_FALSE(run_records(paths, settings, "7-Zip (z) 26.02 (x64)").recall(key));
  records.keep(key, {param_record{}, 40, ""});
  records.keep_trial_size("trial", 40);
  EXPECT_EQ(read_records_lines(paths.records_file()).size(), 2u);
}

TEST(Resume, ARecordsFileWithoutALineTheProgramWroteIsRefused) {
  qm::testing::temp_folder temp;
  const archive_paths paths(path_text(temp / "in"));
  EXPECT_NO_THROW(check_resume_files(paths)) << "none yet";
  qm::testing::write_file(paths.records_file(), "{\"item\":\"a.txt\"}\nnotes of mine\n");
  EXPECT_THROW(check_resume_files(paths), archive_error);
  EXPECT_EQ(qm::testing::read_file(paths.records_file()), "{\"item\":\"a.txt\"}\nnotes of mine\n");
  remove_file(paths.records_file());
  append_records_line(paths.records_file(), checkpoint_line({"key", 1, 10, "xxh3-128:00"}));
  EXPECT_NO_THROW(check_resume_files(paths));
}

}  // namespace
}  // namespace qm
