#include "pipeline/checks/verification.h"

#include <gtest/gtest.h>

#include "pipeline/reports/summary.h"

namespace qm {
namespace {

// The defaults make two entries with the same path, size and CRC equal in time and attributes too,
// so a test changes only the field it is about. The time is plain text such as t1, which the
// comparison without a precision has to cope with.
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

// A folder has a default time of its own, t0, and leaves size and CRC as a new entry has them.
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
  // Differences come in path order (b, c, d/a, empty, extra), not in the order of either listing.
  // An entry can give several: d/a differs in both size and CRC, size first. The doubled b is
  // reported once as a duplicate and once for its time, though both copies carry t2.
  const std::vector<std::string> expected = {
      "the result holds \"b\" twice", "\"b\": modified t1 became t2", "missing \"c\"",
      "\"d/a\": size 3 became 4",     "\"d/a\": CRC AA became AB",    "missing folder \"empty\"",
      "unexpected \"extra\"",
  };
  EXPECT_EQ(verification.differences, expected);
  // The limit cuts the list to its first two differences, but the count at the end is still that
  // of all 7.
  EXPECT_EQ(describe_differences(verification, 2),
            "the result holds \"b\" twice; \"b\": modified t1 became t2; ... (7 differences in all)");
}

TEST(Verification, AFolderTheInputNeverListedIsADifference) {
  // "d/f" and no entry "d": a folder "d" in the result holds what the input did not.
  const std::vector<listing_entry> input = {file("s/a", 3, "AA")};
  const std::vector<listing_entry> result = {folder("s"), file("s/a", 3, "AA")};
  EXPECT_EQ(compare_contents(input, result, false).differences, std::vector<std::string>{"unexpected \"s\""});
  EXPECT_TRUE(compare_contents(input, {file("s/a", 3, "AA")}, false).passed());
}

TEST(Verification, SkippedFoldersAreNoDifference) {
  const std::vector<listing_entry> input = {folder("d"), file("d/a", 3, "AA")};
  const std::vector<listing_entry> result = {file("d/a", 3, "AA")};
  EXPECT_TRUE(compare_contents(input, result, true).passed());
  EXPECT_FALSE(compare_contents(input, result, false).passed());
}

TEST(Verification, TimesAreComparedAtThePrecisionTheInputKeeps) {
  constexpr std::int64_t second = 1000000000;
  struct row {
    std::string input_time;
    std::string result_time;
    std::int64_t precision;
    bool same;
  };
  const row rows[] = {
      {"2026-12-13 02:17:26", "2026-12-13 02:17:27.9000000", 2 * second, true},   // a zip keeps 2 s
      {"2026-12-13 02:17:26", "2026-12-13 02:17:28.0000000", 2 * second, false},
      {"2026-12-13 02:17:27", "2026-12-13 02:17:27.0000000", second, true},       // a tar keeps 1 s
      {"2026-12-13 02:17:27", "2026-12-13 02:17:26.9999999", second, true},
      {"2026-12-13 02:17:27", "2026-12-13 02:17:28.5000000", second, false},
      {"2024-02-29 23:59:59.1234567", "2024-02-29 23:59:59.1234567", 100, true},  // a folder: 100 ns
      {"2024-02-29 23:59:59.1234567", "2024-03-01 00:00:00.1234567", 100, false},
      {"", "2026-12-13 02:17:27", second, true},  // the input carries no time
      {"2026-12-13 02:17:27", "", second, false},
      {"2026-12-13 02:17:27", "2026-12-13 02:17:27.0000000", 0, false},  // 7z: as listed
  };
  for (const row& r : rows) {
    const auto verification =
        compare_contents({file("a", 1, "AA", r.input_time)}, {file("a", 1, "AA", r.result_time)}, false,
                         comparison_rules{.time_precision_ns = r.precision, .stored = {}, .carried = {}, .attributes_not_held = {},
                                          .metadata = true});
    EXPECT_EQ(verification.passed(), r.same) << r.input_time << " / " << r.result_time;
  }
}

// One entry as 7-Zip lists it, with the given lines after its path.
listing_entry listed(const std::string& lines) {
  const auto entries = parse_technical_listing("----------\nPath = a\nSize = 1\nCRC = AA\n" + lines + "\n");
  return entries.at(0);
}

constexpr carried_metadata on_unix{
    .creation_times = false, .access_times = false, .unix_modes = true, .windows_attributes = false};
constexpr carried_metadata on_windows{
    .creation_times = true, .access_times = true, .unix_modes = false, .windows_attributes = true};

TEST(Verification, AttributesAreComparedAsFarAsTheSystemCarriesThem) {
  struct row {
    std::string input;   // the input's lines
    std::string result;  // the result's
    carried_metadata carried;
    bool same;
  };
  const row rows[] = {
      {"Mode = -rw-rw-r--", "Attributes = A -rw-r--r--", on_unix, false},  // a tar's 664 under umask 022
      {"Mode = -rw-rw-r--", "Attributes = A -rw-rw-r--", on_unix, true},
      {"Attributes = A -rwsr-xr-x", "Attributes = A -rwxr-xr-x", on_unix, false},  // set-user-ID lost
      {"Attributes = D drwxrwxrwt", "Attributes = D drwxrwxrwx", on_unix, false},  // sticky lost
      {"Attributes = A -rw-r--r--", "Attributes = R -rw-r--r--", on_unix, false},
      {"Attributes =  -rw-r--r--", "Attributes = A -rw-r--r--", on_unix, true},   // a zip from Unix: named
      {"Attributes =  -rw-r--r--", "Attributes = A -rwxr-xr-x", on_unix, false},
      {"Attributes = HA", "Attributes = A -rw-r--r--", on_unix, true},            // named before the search
      {"Attributes = HA", "", on_unix, true},  // stored without attributes: named, and no Unix mode made up
      {"Attributes = HA", "Attributes = A", on_windows, false},
      {"Attributes = HA", "Attributes = HA", on_windows, true},
      {"Attributes = A -rw-r--r--", "Attributes = A", on_windows, true},          // no Unix modes: named
      {"", "Attributes = A -rw-r--r--", on_unix, true},                          // nothing to compare
  };
  for (const row& r : rows) {
    comparison_rules rules;
    rules.carried = r.carried;
    EXPECT_EQ(compare_contents({listed(r.input)}, {listed(r.result)}, false, rules).passed(), r.same)
        << r.input << " / " << r.result;
  }
  // An input with no attributes of this system's kind gives a result with none at all.
  comparison_rules without;
  without.carried = on_unix;
  without.stored.attributes = false;
  EXPECT_TRUE(compare_contents({listed("Attributes = HA")}, {listed("")}, false, without).passed());
  EXPECT_FALSE(compare_contents({listed("Attributes = HA")}, {listed("Attributes = A -rw-r--r--")}, false, without).passed());
  // An entry whose attributes the work tree did not hold (named before the search) is not
  // compared for them; every other entry is.
  comparison_rules not_held;
  not_held.carried = on_windows;
  not_held.attributes_not_held = {"a"};
  EXPECT_TRUE(compare_contents({listed("Attributes = IA")}, {listed("Attributes = A")}, false, not_held).passed());
  not_held.attributes_not_held = {"b"};
  EXPECT_FALSE(compare_contents({listed("Attributes = IA")}, {listed("Attributes = A")}, false, not_held).passed());
}

TEST(Verification, EveryTimeIsComparedThatTheResultStores) {
  struct row {
    std::string input;
    std::string result;
    stored_fields stored;
    carried_metadata carried;
    bool same;
  };
  const std::string modified = "Modified = 2026-12-13 02:17:27.1234567\n";
  const std::string accessed = "Accessed = 2026-12-14 02:17:27.1234567\n";
  const std::string created = "Created = 2026-12-12 02:17:27.1234567\n";
  constexpr stored_fields all{.modified = true, .created = true, .accessed = true, .attributes = true};
  constexpr stored_fields none{.modified = false, .created = false, .accessed = false, .attributes = true};
  const row rows[] = {
      {modified + accessed + created, modified, {}, on_windows, false},  // dropped without a word
      {modified + accessed + created, modified + accessed + created, all, on_windows, true},
      {modified + accessed, modified + "Accessed = 2026-12-14 02:17:28.1234567\n", all, on_windows, false},
      {modified + accessed + created, modified, {}, on_unix, true},  // what this system cannot carry: named
      {"Modified = \n", "Modified = \n", none, on_unix, true},     // stored without modification times
      {"Modified = \n", modified, none, on_unix, false},
  };
  for (const row& r : rows) {
    comparison_rules rules;
    rules.stored = r.stored;
    rules.carried = r.carried;
    EXPECT_EQ(compare_contents({listed(r.input)}, {listed(r.result)}, false, rules).passed(), r.same)
        << r.input << " / " << r.result;
  }
  // Whether the same files: the type, size, CRC and modification time alone.
  comparison_rules same_files;
  same_files.metadata = false;
  EXPECT_TRUE(compare_contents({listed(modified + accessed + "Attributes = A -rwsr-xr-x")},
                               {listed(modified + "Attributes = A -rw-r--r--")}, false, same_files)
                  .passed());
}

TEST(ListedTime, FormatsAndParsesBackToTheSameInstant) {
  // The listed form has seven decimals, so only multiples of 100 ns can come back exactly, and all
  // four instants are such. The negative one is a day before 1970, where the division into days
  // and seconds must round down.
  for (const std::int64_t instant : {0LL, 1765592247123456700LL, -86400000000000LL, 4102444799999999900LL}) {
    const auto parsed = parse_listed_time(format_listed_time(instant));
    ASSERT_TRUE(parsed) << format_listed_time(instant);
    EXPECT_EQ(*parsed, instant) << format_listed_time(instant);
  }
  // Digits below 100 ns are cut off, not rounded: 123456789 ns gives .1234567, where rounding
  // would give .1234568.
  EXPECT_EQ(format_listed_time(1765592247123456789LL), "2025-12-13 02:17:27.1234567");
  EXPECT_EQ(format_listed_time(951782400000000000LL), "2000-02-29 00:00:00.0000000");
  EXPECT_FALSE(parse_listed_time("2026-13-01 00:00:00"));
  EXPECT_FALSE(parse_listed_time("yesterday"));
}

TEST(Summary, LinesInTheirExactForm) {
  archive_report report;
  report.succeeded = report.has_result = true;
  report.input_size = 167595;
  report.final_size = 150123;
  report.archiver_runs = 5210;
  report.elapsed = std::chrono::seconds(133);
  report.cpu_seconds = 131.24;
  report.data_bytes = 25139250;
  EXPECT_EQ(summary_lines(report),
            "\nResult: 167595 -> 150123 bytes (-10.4%), 5210 archiver runs in 0:02:13\n"
            "Cost: 131.2 CPU seconds in archiver runs, 25139250 bytes compressed (150.0 times the input)\n");
  report.readers = judge_readers({"ARM64 LZMA2:18", "PPMD:o6:mem24", "LZMA2:18"});
  EXPECT_EQ(summary_lines(report),
            "\nResult: 167595 -> 150123 bytes (-10.4%), 5210 archiver runs in 0:02:13\n"
            "Cost: 131.2 CPU seconds in archiver runs, 25139250 bytes compressed (150.0 times the input)\n"
            "Opens with: 7-Zip 23.00 or later, libarchive 3.7, libarchive 3.8, SharpCompress 0.37; not libarchive "
            "3.6 (ARM64), The Unarchiver (ARM64), py7zr 1.x (ARM64), py7zr 0.11 (ARM64, PPMd), 7-Zip-JBinding 16.02 "
            "(ARM64)\n"
            "Memory to decode: LZMA dictionary 256 KiB, PPMd 16 MiB\n");
  report.kept = "the quick search's result";
  report.candidates = {{"the quick search's result", 150000}, {"the search's result", 150212}};
  report.kept_margin = 212;
  EXPECT_EQ(kept_summary_line(report), "Kept: the quick search's result, 212 bytes smaller than the search's result.\n");
  report.kept_margin = 1;
  EXPECT_EQ(kept_summary_line(report), "Kept: the quick search's result, 1 byte smaller than the search's result.\n");
  block_stage_report blocks;
  blocks.search_size = 1000;
  for (const auto& [size, line] : {std::pair<std::uint64_t, std::string>{999, "Block stage: 1 byte smaller than the result "
                                                                                "of the search it started from, in 52 "
                                                                                "archiver runs\n"},
                                   {998, "Block stage: 2 bytes smaller than the result of the search it started from, "
                                         "in 52 archiver runs\n"}}) {
    blocks.size = size;
    blocks.runs = 52;
    EXPECT_EQ(block_stage_line(blocks), line);
  }
  report.kept_margin = 0;
  EXPECT_EQ(kept_summary_line(report), "Kept: the quick search's result, as small as the search's result.\n");
  report.candidates.resize(1);
  report.kept_margin.reset();
  EXPECT_EQ(kept_summary_line(report), "Kept: the quick search's result.\n");
  report.kept.clear();
  report.candidates.clear();
  report.readers.reset();
  report.final_size = 167600;
  report.elapsed = std::chrono::seconds(3 * 3600 + 5);
  EXPECT_EQ(summary_lines(report),
            "\nResult: 167595 -> 167600 bytes (+0.0%), 5210 archiver runs in 3:00:05\n"
            "Cost: 131.2 CPU seconds in archiver runs, 25139250 bytes compressed (150.0 times the input)\n"
            "The input archive is already as small or smaller: the result can be discarded.\n");
  // Which of an earlier result and this run's was kept, and why; records of other searches.
  report.final_size = 150123;
  report.earlier_result = earlier_result_note{149000, true, ""};
  report.kept_records_files = {"/in (qlmk records).jsonl"};
  EXPECT_EQ(summary_lines(report),
            "\nResult: 167595 -> 150123 bytes (-10.4%), 5210 archiver runs in 3:00:05\n"
            "Cost: 131.2 CPU seconds in archiver runs, 25139250 bytes compressed (150.0 times the input)\n"
            "Kept the earlier result of this input, 149000 bytes: this run's, 150123 bytes, is not smaller.\n"
            "The records of other searches (other settings or other files) stay in \"/in (qlmk records).jsonl\".\n");
  EXPECT_EQ(earlier_result_line({160000, false, ""}, 150123),
            "Replaced the earlier result of this input, 160000 bytes: this run's is smaller.\n");
  EXPECT_EQ(earlier_result_line({140000, false, "it holds PPMd, which libarchive 3.6 cannot decode"}, 150123),
            "Replaced the earlier result of this input, 140000 bytes: it holds PPMd, which libarchive 3.6 cannot "
            "decode.\n");
  report.earlier_result.reset();
  report.kept_records_files.clear();
  report.final_size = 167600;
  report.wall_seconds = 10.0;
  report.busy_seconds = 9.75;
  EXPECT_EQ(timing_line(report),
            "Timing: 10.000 s wall, 9.750 s with archiver runs in flight, 0.250 s (2.50%) outside them\n");
  archive_report failed;
  failed.input_size = 1000;
  failed.archiver_runs = 10;
  failed.cpu_seconds = 0.75;
  failed.data_bytes = 1000;
  EXPECT_EQ(total_line({report, failed}),
            "Total: 167595 -> 167600 bytes (+0.0%), 5220 archiver runs in 3:00:05\n"
            "Total cost: 132.0 CPU seconds in archiver runs, 25140250 bytes compressed (150.0 times the input)\n");
}

// The budget's line says the same command goes on only when this run recorded something it
// can go on from.
TEST(Summary, TheBudgetLineSaysARerunGoesOnOnlyWhenItDoes) {
  budget_report budget;
  budget.seconds = 600;
  EXPECT_EQ(budget_line(budget), "Time budget 10m: the whole search fit in it.\n");
  budget.ended_search = true;
  budget.ended_in = "the full search";
  budget.position = "group 3 of 7";
  budget.left_undone = "the rest of the full search";
  budget.result_from = "the quick search";
  budget.recorded_progress = true;
  // The possessive depends on the source: "the quick search" becomes "the quick search's", while
  // "7-Zip's own archives" below is printed as it stands.
  EXPECT_EQ(budget_line(budget),
            "Time budget 10m: it ended the full search in group 3 of 7; left undone: the rest of the full search; the "
            "result is the quick search's, verified. The records stay: the same command goes on from them.\n");
  budget.ended_in = "the quick search";
  budget.position = "the per-file batches of 5 files";
  budget.left_undone = "the rest of the quick search, and the full search";
  budget.result_from = "7-Zip's own archives";
  budget.recorded_progress = false;
  EXPECT_EQ(budget_line(budget),
            "Time budget 10m: it ended the quick search in the per-file batches of 5 files; left undone: the rest of "
            "the quick search, and the full search; the result is 7-Zip's own archives, verified. It recorded "
            "nothing the same command could go on from: give it more time.\n");
}

}  // namespace
}  // namespace qm
