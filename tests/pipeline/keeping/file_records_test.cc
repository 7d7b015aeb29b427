// The records file: what is trusted, what is not, and what a crash can leave.
#include "pipeline/keeping/file_records.h"

#include <gtest/gtest.h>

#include <functional>

#include "sevenzip/search_settings.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

// A key has four parts: the item, its content hash, the archiver's release and the search
// settings. Only the item varies here, so a test that needs another difference changes that one
// field itself.
record_key key_for(const std::string& item) {
  return record_key{item, "xxh3-128:00112233445566778899aabbccddeeff", "7-Zip (z) 26.02 (x64)", "d=512m;z=3"};
}

// The best size is written into the printed lines as well, so outcomes with different sizes also
// differ in their text and a mixed-up record cannot go unnoticed.
file_outcome outcome_with(std::uint8_t filter, std::uint64_t best) {
  file_outcome outcome;
  outcome.record = param_record{filter, 0, 4, 6, 0, 0};
  outcome.best_size = best;
  outcome.lines = "-> No Filter - best: 1554\n--> PPMd Order:6 - best: " + std::to_string(best) + "\n";
  return outcome;
}

// Parameter records are compared through their bytes, which covers every field that is stored.
void expect_same(const file_outcome& a, const file_outcome& b) {
  EXPECT_EQ(a.record.bytes(), b.record.bytes());
  EXPECT_EQ(a.best_size, b.best_size);
  EXPECT_EQ(a.lines, b.lines);
}

TEST(FileRecords, LineRoundTripsAwkwardNamesAndLines) {
  // Quotes, a backslash, a tab and non-ASCII letters in the name all need care in a JSON line. The
  // outcome's own lines hold line breaks, which must be escaped, or one record would spread over
  // several lines of the file.
  record_key key = key_for("sub dir/\"quoted\" \\ tab\there \xC3\xA9t\xC3\xA9.txt");
  file_outcome outcome = outcome_with(2, 1234);
  outcome.lines += "Bzip2 - failed: message with \xFF invalid byte\n";
  const std::string line = record_line(key, outcome);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one record, one line";
  // The parser takes a line without its line break, so the final one is cut off first.
  const auto parsed = parse_record_line(line.substr(0, line.size() - 1));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->first.item, key.item);
  EXPECT_EQ(parsed->first.content, key.content);
  EXPECT_EQ(parsed->first.archiver, key.archiver);
  EXPECT_EQ(parsed->first.search, key.search);
  EXPECT_EQ(parsed->second.record.bytes(), outcome.record.bytes());
  // The first 40 characters end within the second line, well before the invalid byte, so the
  // comparison covers only text that must be unchanged.
  EXPECT_EQ(parsed->second.best_size, 1234u);
  // The byte that is not UTF-8 comes back replaced; the rest of the lines as they were.
  EXPECT_EQ(parsed->second.lines.substr(0, 40), outcome.lines.substr(0, 40));
}

// A size of 0 is no trial's: such a record or trial size, written by a run that an empty
// archive misled, is not read. A record without a size (of /fast, which measures no file
// alone) is.
TEST(FileRecords, ARecordOrTrialSizeOfZeroBytesIsNotRead) {
  file_outcome unmeasured = outcome_with(0, 1);
  unmeasured.best_size.reset();
  std::string line = record_line(key_for("a.txt"), unmeasured);
  EXPECT_EQ(line.find("\"best\""), std::string::npos);
  const auto parsed = parse_record_line(line.substr(0, line.size() - 1));
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->second.best_size);

  line = record_line(key_for("a.txt"), outcome_with(0, 0));
  EXPECT_FALSE(parse_record_line(line.substr(0, line.size() - 1)));
  line = trial_size_line({"key", 0, "search"});
  EXPECT_FALSE(parse_trial_size_line(line.substr(0, line.size() - 1)));
  EXPECT_TRUE(is_records_line(line.substr(0, line.size() - 1))) << "the program's line all the same";
  line = trial_size_line({"key", 1, "search"});
  EXPECT_TRUE(parse_trial_size_line(line.substr(0, line.size() - 1)));
}

TEST(FileRecords, OnlyTheSameItemContentArchiverAndSearchAreTrusted) {
  records_index index;
  index.add(key_for("a.txt"), outcome_with(0, 100));
  ASSERT_TRUE(index.find(key_for("a.txt")));
  expect_same(*index.find(key_for("a.txt")), outcome_with(0, 100));

  // Each row changes one part of the key and leaves the other three equal. One differing part must
  // be enough to miss, because a record found wrongly would stand in for a search that was never
  // made.
  const std::vector<std::pair<const char*, std::function<void(record_key&)>>> changes = {
      {"another item", [](record_key& key) { key.item = "b.txt"; }},
      {"another content", [](record_key& key) { key.content = "xxh3-128:ffeeddccbbaa99887766554433221100"; }},
      {"another archiver version", [](record_key& key) { key.archiver = "7-Zip (z) 25.01 (x64)"; }},
      {"other search settings", [](record_key& key) { key.search = "d=64m;z=3"; }},
  };
  for (const auto& [what, change] : changes) {
    record_key key = key_for("a.txt");
    change(key);
    EXPECT_FALSE(index.find(key)) << what;
  }
}

TEST(FileRecords, SearchKeyFollowsEverySettingThatSteersTheSearchAndNothingElse) {
  const search_settings base;
  const std::vector<std::pair<const char*, std::function<void(search_settings&)>>> steering = {
      {"/z", [](search_settings& s) { s.ignore_level = 2; }},
      {"/d", [](search_settings& s) { s.dictionary = "64m"; }},
      {"/m", [](search_settings& s) { s.match_cycles = "32"; }},
      {"/p", [](search_settings& s) { s.ppmd_memory = "256m"; }},
      {"/x", [](search_settings& s) { s.lzma_offset = 5; }},
      {"/Lppm", [](search_settings& s) { s.ppmd_limit_mb = 1; }},
      {"/nobcj2", [](search_settings& s) { s.skipped_filters.set(filter_bcj2); }},
      {"/nobcj1", [](search_settings& s) { s.skipped_filters.set(filter_bcj); }},
      {"/noarm64", [](search_settings& s) { s.skipped_filters.set(filter_arm64); }},
      {"/noarm", [](search_settings& s) { s.skipped_filters.set(filter_arm); }},
      {"/noarmt", [](search_settings& s) { s.skipped_filters.set(filter_armt); }},
      {"/noriscv", [](search_settings& s) { s.skipped_filters.set(filter_riscv); }},
      {"/noia64", [](search_settings& s) { s.skipped_filters.set(filter_ia64); }},
      {"/noppc", [](search_settings& s) { s.skipped_filters.set(filter_ppc); }},
      {"/nosparc", [](search_settings& s) { s.skipped_filters.set(filter_sparc); }},
      {"/nodelta", [](search_settings& s) { s.skipped_filters.set(filter_delta); }},
      {"/noexeppm", [](search_settings& s) { s.no_exe_ppmd = true; }},
      {"/nodeflate", [](search_settings& s) { s.no_deflate = true; }},
      {"/nobzip", [](search_settings& s) { s.no_bzip2 = true; }},
      {"/fast", [](search_settings& s) { s.level = level_of(level_id::fast); }},
      {"/compat2300", [](search_settings& s) { s.compat = reader_target::seven_zip(2300); }},
      {"/compatlibarchive", [](search_settings& s) { s.compat = reader_target::profile("libarchive"); }},
  };
  for (const auto& [what, change] : steering) {
    search_settings changed = base;
    change(changed);
    EXPECT_NE(per_file_search_key(changed), per_file_search_key(base)) << what;
  }
  // Records written before stay found: the key's text for a set of skips does not change.
  search_settings skipping = base;
  skipping.no_bzip2 = skipping.no_deflate = skipping.no_exe_ppmd = true;
  EXPECT_NE(per_file_search_key(skipping).find(";no=exeppm,deflate,bzip2,;"), std::string::npos)
      << per_file_search_key(skipping);
  // The archiver is keyed by its release, not by where it lies.
  search_settings moved = base;
  moved.archiver_path = "/opt/7zz";
  EXPECT_EQ(per_file_search_key(moved), per_file_search_key(base));
}

TEST(FileRecords, TornAndGarbledLinesAreSkippedAndANewLineAfterATornOneIsRead) {
  temp_folder folder;
  const fs::path file = folder / "in (qlmk records).jsonl";
  for (const char* item : {"a.txt", "b.txt", "c.txt"}) append_records_line(file, record_line(key_for(item), outcome_with(0, 7)));
  std::string text = read_file(file);
  // Garble one digit inside b's line (still well-formed JSON), tear c's line in the middle.
  const std::size_t b_line = text.find("\"b.txt\"");
  // The search goes backwards from b's name, so it relies on the size standing before the item
  // within a line; otherwise it would hit a's record. The digit to change is 7 characters on,
  // after the quoted name and the colon.
  const std::size_t best = text.rfind("\"best\":7", b_line);
  ASSERT_NE(best, std::string::npos);
  text[best + 7] = '8';
  // This takes away the last line break too, so the file now ends in the middle of c's record.
  text.resize(text.size() - 25);
  write_file(file, text);

  records_index index;
  index.read(file);
  EXPECT_TRUE(index.find(key_for("a.txt")));
  EXPECT_FALSE(index.find(key_for("b.txt"))) << "a changed line is not trusted";
  EXPECT_FALSE(index.find(key_for("c.txt"))) << "a torn line is not trusted";

  // Appending has to notice that the file does not end in a line break and start a new line. Glued
  // to the rest of c's record, d's would be unreadable as well.
  append_records_line(file, record_line(key_for("d.txt"), outcome_with(1, 9)));
  records_index again;
  again.read(file);
  EXPECT_TRUE(again.find(key_for("a.txt")));
  ASSERT_TRUE(again.find(key_for("d.txt"))) << "the torn line must not swallow the next record";
  expect_same(*again.find(key_for("d.txt")), outcome_with(1, 9));
  // Of the four lines in the file only a and d count; the changed one and the torn one add no
  // entry.
  EXPECT_EQ(again.size(), 2u);
}

TEST(FileRecords, TheLatestValidRecordOfAFileWins) {
  temp_folder folder;
  const fs::path file = folder / "in (qlmk records).jsonl";
  append_records_line(file, record_line(key_for("a.txt"), outcome_with(0, 300)));
  append_records_line(file, record_line(key_for("b.txt"), outcome_with(0, 50)));
  append_records_line(file, record_line(key_for("a.txt"), outcome_with(3, 200)));
  // A still later record of a.txt that was changed on disk is not valid and wins nothing.
  std::string garbled = record_line(key_for("a.txt"), outcome_with(5, 100));
  // The size 100 becomes 900, which is still valid JSON. Only a check over the line's own content
  // can tell that it was changed.
  garbled[garbled.find("\"best\":100") + 7] = '9';
  // The argument is built before the call, so the old text is read before the file is truncated.
  write_file(file, read_file(file) + garbled);
  // Another item's key, and the same item under other settings, do not count.
  record_key other_search = key_for("a.txt");
  // This record is the last in the file and has the smallest size, 10, but its key differs, so it
  // must not replace the 200 found below.
  other_search.search = "d=64m;z=3";
  append_records_line(file, record_line(other_search, outcome_with(7, 10)));

  records_index index;
  index.read(file);
  ASSERT_TRUE(index.find(key_for("a.txt")));
  expect_same(*index.find(key_for("a.txt")), outcome_with(3, 200));
  expect_same(*index.find(key_for("b.txt")), outcome_with(0, 50));
  // A record added after reading is later still.
  index.add(key_for("a.txt"), outcome_with(1, 150));
  expect_same(*index.find(key_for("a.txt")), outcome_with(1, 150));
}

// A first run has no records file yet, so a missing one means no records and is no error.
TEST(FileRecords, MissingFileReadsAsNoRecords) {
  temp_folder folder;
  records_index index;
  index.read(folder / "nothing.jsonl");
  EXPECT_EQ(index.size(), 0u);
  EXPECT_TRUE(read_records_lines(folder / "nothing.jsonl").empty());
}

TEST(FileRecords, CheckpointLinesRoundTripAndAreNotFileRecords) {
  group_checkpoint checkpoint{"xxh3-128:abc", 3, 4096, "xxh3-128:def"};
  // The chains the groups were added with, which the block stage of a resumed run begins from.
  method_chain bcj2{{filter_bcj2, 0}, codec_method::lzma_with(codec_lzma2, {3, 0, 2}, 77), {40, std::nullopt}};
  method_chain ppmd{{filter_none, 0}, codec_method::ppmd(8), {}};
  // The middle group has no known chain. Its empty place must survive the round trip, or the third
  // group's chain would move to the second group.
  checkpoint.chains = {bcj2, std::nullopt, ppmd};
  std::string line = checkpoint_line(checkpoint);
  line.pop_back();
  const auto parsed = parse_checkpoint_line(line);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->key, checkpoint.key);
  EXPECT_EQ(parsed->groups_done, 3u);
  EXPECT_EQ(parsed->archive_size, 4096u);
  EXPECT_EQ(parsed->archive_content, checkpoint.archive_content);
  const search_settings settings;
  ASSERT_EQ(parsed->chains.size(), 3u);
  ASSERT_TRUE(parsed->chains[0] && parsed->chains[2]);
  // Chains are compared by the switches they produce under the same settings, which is the form in
  // which the archiver gets them.
  EXPECT_EQ(parsed->chains[0]->switches(settings), bcj2.switches(settings));
  EXPECT_FALSE(parsed->chains[1]);
  EXPECT_EQ(parsed->chains[2]->switches(settings), ppmd.switches(settings));
  // All kinds of line share one file, so each parser must refuse the others' lines instead of
  // reading them with fields missing.
  EXPECT_FALSE(parse_record_line(line));
  EXPECT_FALSE(parse_checkpoint_line(record_line(key_for("a"), outcome_with(0, 1))));
  std::string garbled = line;
  // The archive size changes by one digit and the line keeps its length and form, yet it is
  // refused, just like a changed file record.
  garbled.replace(garbled.find("4096"), 4, "4097");
  EXPECT_FALSE(parse_checkpoint_line(garbled));
}

TEST(FileRecords, StepCheckpointLinesRoundTripAndAreNoOtherLine) {
  step_checkpoint checkpoint;
  checkpoint.key = "xxh3-128:abc";
  checkpoint.group = 2;
  // The second of the two fast-byte values is left unset and must come back unset, not as 0.
  checkpoint.steps = {1, param_record{filter_bcj2, 0, codec_lzma, 4, 0, 1}, {40, std::nullopt}};
  std::string line = step_checkpoint_line(checkpoint);
  line.pop_back();
  const auto parsed = parse_step_checkpoint_line(line);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->key, checkpoint.key);
  EXPECT_EQ(parsed->group, 2u);
  EXPECT_EQ(parsed->steps.steps_done, 1u);
  EXPECT_EQ(parsed->steps.record.bytes(), checkpoint.steps.record.bytes());
  EXPECT_EQ(parsed->steps.bcj2_fast_bytes, checkpoint.steps.bcj2_fast_bytes);
  // Each kind of line is read only as itself.
  EXPECT_FALSE(parse_record_line(line));
  EXPECT_FALSE(parse_checkpoint_line(line));
  // This checkpoint line shares the key and the group number 2 with the step line above, so only
  // its kind can tell the two apart.
  EXPECT_FALSE(parse_step_checkpoint_line(checkpoint_line({"xxh3-128:abc", 2, 4096, "xxh3-128:def"})));
  EXPECT_FALSE(parse_step_checkpoint_line(record_line(key_for("a"), outcome_with(0, 1))));
  std::string garbled = line;
  // If the field were spelled differently, find would return npos and replace would throw, so the
  // test cannot pass without having changed anything. A step count that was altered unnoticed
  // would make a resumed search skip a step.
  garbled.replace(garbled.find("\"steps_done\":1"), 14, "\"steps_done\":2");
  EXPECT_FALSE(parse_step_checkpoint_line(garbled));
}

}  // namespace
}  // namespace qm
