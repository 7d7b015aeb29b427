// The per-file phase of /fast through the scripted runner: batch runs whose listings the
// test writes (with the platform's separator, as 7-Zip lists them), and single-file trials
// whose sizes it decides.
#include "search/fast_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <mutex>

#include "base/archive_paths.h"
#include "base/errors.h"
#include "search/search_fixture.h"

namespace qm::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::uint64_t garbled = ~std::uint64_t{0};

// The method switches of a run: its "-m0=" and "-m1=" arguments joined by a blank.
std::string methods_of(const run_request& request) {
  std::string methods;
  for (const auto& arg : request.args) {
    if (arg.rfind("-m0=", 0) == 0 || arg.rfind("-m1=", 0) == 0) methods += (methods.empty() ? "" : " ") + arg;
  }
  return methods;
}

std::vector<std::string> list_lines(const std::filesystem::path& list) {
  std::vector<std::string> lines;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An item as 7-Zip prints it on this system ("sub\\b c.txt" on Windows).
std::string listed_name(const std::string& item) {
  return path_text(std::filesystem::path(path_from_text(item)).make_preferred());
}

// The level whose per-file search runs in batches.
search_settings batch_settings() {
  search_settings settings;
  settings.level = level_of(level_id::fast);
  return settings;
}

// Batch runs leave an archive and remember what it holds; its listing shows each member with
// the packed size `packed` gives (none: left out, as a file the archiver could not read;
// `garbled`: a packed size that is no number). Single trials take their size from `single`.
struct batch_world {
  using packed_rule = std::function<std::optional<std::uint64_t>(const std::string& methods, const std::string& item)>;
  using single_rule = std::function<std::uint64_t(const std::string& methods, const std::string& input)>;

  batch_world(packed_rule packed_, single_rule single_, unsigned jobs = 1)
      : packed(std::move(packed_)),
        single(std::move(single_)),
        fixture([this](const run_request& request) { return size_of(request); }, batch_settings(), jobs) {
    fixture.runner.output = [this](const run_request& request) { return listing_of(request); };
    std::filesystem::create_directories(fixture.paths.work_folder);
  }

  std::optional<std::uint64_t> size_of(const run_request& request) {
    if (request.args.front() != "a") return 0;
    const std::string list = request.args.back();
    if (list.front() == '@') {
      if (batch_fails && batch_fails(methods_of(request))) return std::nullopt;
      std::lock_guard lock(mutex);
      batches[path_text(request.output)] = {methods_of(request), list_lines(path_from_text(list.substr(1)))};
      batch_commands.push_back(methods_of(request));
      return 1000;
    }
    if (single_fails && single_fails(methods_of(request))) return std::nullopt;
    std::lock_guard lock(mutex);
    singles.push_back(methods_of(request) + " " + std::filesystem::path(request.args.back()).filename().string());
    return single(methods_of(request), request.args.back());
  }

  std::string listing_of(const run_request& request) {
    if (request.args.front() != "l") return "";
    std::lock_guard lock(mutex);
    const auto& [methods, items] = batches.at(request.args.back());
    std::string text = "Listing archive: x\n\n--\nPath = x\nType = 7z\n\n----------\n";
    for (const auto& item : items) {
      const auto size = packed(methods, item);
      if (!size) continue;
      text += "Path = " + listed_name(item) + "\nSize = 1000\nPacked Size = " +
              (*size == garbled ? std::string("n/a") : std::to_string(*size)) + "\nBlock = 0\n\n";
    }
    return text;
  }

  void add_file(const std::string& item, const std::string& content) {
    write_file(fixture.paths.item(item), content);
    files.push_back(item);
  }

  fast_search_report search() { return fast_file_search(fixture.context, files); }

  packed_rule packed;
  single_rule single;
  std::function<bool(const std::string& methods)> batch_fails;  // such a batch run fails, leaving no archive
  std::function<bool(const std::string& methods)> single_fails;  // and such a trial of one file
  search_fixture fixture;
  std::mutex mutex;
  std::map<std::string, std::pair<std::string, std::vector<std::string>>> batches;  // by archive path
  std::vector<std::string> batch_commands;
  std::vector<std::string> singles;
  std::vector<std::string> files;
};

// An ELF program of the given machine (x86-64 unless said).
std::string elf_program(char machine = '\x3e') {
  std::string program = std::string("\x7f" "ELF\x02\x01\x01", 7);
  program.resize(18, '\0');
  program += std::string{machine, '\0'};
  for (int i = 0; program.size() < 3000; ++i) program += static_cast<char>((i * 7919) % 251);
  return program;
}

std::string text_of(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "#define NAME_" + std::to_string(i) + " " + std::to_string(i * 3) + "\n";
  return text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

param_record record_of(std::uint8_t filter, std::uint8_t delta, std::uint8_t codec, std::uint8_t lc, std::uint8_t lp,
                       std::uint8_t pb) {
  return {filter, delta, codec, lc, lp, pb};
}

void expect_record(const param_record& actual, const param_record& expected) {
  EXPECT_EQ(actual.bytes(), expected.bytes());
}

TEST(FastFileSearch, BatchListingsGiveEachFileItsOwnSizes) {
  for (unsigned jobs : {1u, 2u}) {
    batch_world world(
        [](const std::string& methods, const std::string& item) -> std::optional<std::uint64_t> {
          const bool bcj2 = contains(methods, "bcj2");
          if (item == "prog") return bcj2 && contains(methods, "lzma2") ? 900 : contains(methods, "-m0=bcj ") ? 950 : 1000;
          if (item == "a.txt" && contains(methods, "deflate")) return 90;
          if (item == "sub/b c.txt" && contains(methods, "ppmd")) return 50;
          return contains(methods, "lzma2") ? 100 : 2000;
        },
        [](const std::string&, const std::string&) { return 5000; }, jobs);
    world.add_file("a.txt", text_of(20));
    std::filesystem::create_directories(world.fixture.paths.item("sub"));
    world.add_file("sub/b c.txt", text_of(30));
    world.add_file("empty", "");
    world.add_file("prog", elf_program());
    const fast_search_report report = world.search();

    ASSERT_EQ(report.files.size(), 4u);
    expect_record(report.files[0].record, record_of(filter_none, 0, codec_deflate, 0, 0, 0));
    expect_record(report.files[1].record, record_of(filter_none, 0, codec_ppmd, 6, 0, 0));
    expect_record(report.files[2].record, record_of(filter_none, 0, codec_lzma2, 3, 0, 2));  // no data: no trial
    expect_record(report.files[3].record, record_of(filter_bcj2, 0, codec_lzma2, 3, 0, 2));
    EXPECT_THAT(report.files[0].lines,
                ElementsAre("-> No Filter - best: 100 (packed)\n", "-> Deflate - best: 90 (packed)\n"));
    EXPECT_THAT(report.files[2].lines, IsEmpty());
    EXPECT_THAT(report.files[3].lines, ElementsAre("-> No Filter - best: 1000 (packed)\n",
                                                   "-> BCJ2 - best: 900 (packed)\n"));

    // One run per method, whatever the number of files: the baseline, BCJ2 and BCJ for the
    // program (its header names x86-64), then Deflate, Bzip2 and PPMd behind no filter and
    // PPMd alone behind the program's BCJ2; each batch is listed once. With two jobs the
    // batches finish in any order.
    EXPECT_EQ(world.batch_commands.size(), 7u);
    EXPECT_THAT(world.batch_commands, Contains(HasSubstr("-m0=bcj2 -m1=ppmd:o6")));
    EXPECT_THAT(world.singles, IsEmpty());
    EXPECT_EQ(report.runs, 14u);
    EXPECT_EQ(world.fixture.runs(), 14u);
    for (const auto& [archive, batch] : world.batches) {
      for (const auto& item : batch.second) EXPECT_NE(item, "empty");
    }
    for (const auto& line : world.fixture.command_lines()) {
      if (line.rfind("a ", 0) == 0) {
        EXPECT_THAT(line, HasSubstr(" -ms=off "));
      }
    }
    EXPECT_THAT(world.fixture.scratch_left(), IsEmpty());
  }
}

TEST(FastFileSearch, AFileTheListingCannotTellFallsBackToTrialsOfItsOwn) {
  // Deflate's batch leaves "d.h" out and BCJ's listing garbles "e.h"'s packed size; Bzip2's
  // batch would make "d.h" tiny. Neither may pick a winner: both files are judged by trials
  // of their own, where PPMd wins.
  batch_world world(
      [](const std::string& methods, const std::string& item) -> std::optional<std::uint64_t> {
        if (item == "d.h" && contains(methods, "deflate")) return std::nullopt;
        if (item == "d.h" && contains(methods, "bzip2")) return 10;
        if (item == "e.h" && contains(methods, "-m0=delta")) return garbled;
        return contains(methods, "lzma2") ? 100 : 120;
      },
      [](const std::string& methods, const std::string&) -> std::uint64_t {
        return contains(methods, "ppmd") ? 70 : 300;
      });
  world.add_file("c.h", text_of(25));
  world.add_file("d.h", text_of(26));
  std::string records;
  for (int i = 0; i < 3000; ++i) records += std::string{static_cast<char>(i), 0x10, static_cast<char>(i / 3), 1};
  world.add_file("e.h", records);  // a stride of 4 in its data: a Delta trial
  const fast_search_report report = world.search();

  expect_record(report.files[0].record, record_of(filter_none, 0, codec_lzma2, 3, 0, 2));
  expect_record(report.files[1].record, record_of(filter_none, 0, codec_ppmd, 6, 0, 0));
  expect_record(report.files[2].record, record_of(filter_none, 0, codec_ppmd, 6, 0, 0));
  EXPECT_THAT(report.files[1].lines,
              ElementsAre("-> No Filter - best: 100 (packed)\n",
                          "-> the batch listing did not show this file: trials of its own\n",
                          "-> No Filter - best: 300\n", "-> PPMd Order:6 - best: 70\n"));
  // "e.h" fell back in the first round, so the second round runs its codecs alone too; "d.h"
  // is measured alone again with the method that was best before the round.
  EXPECT_THAT(world.singles, ElementsAre(HasSubstr("-m0=lzma2"), HasSubstr("-m0=delta:4"), HasSubstr("-m0=deflate"),
                                         HasSubstr("-m0=bzip2"), HasSubstr("-m0=ppmd"), HasSubstr("-m0=lzma2"),
                                         HasSubstr("-m0=deflate"), HasSubstr("-m0=bzip2"), HasSubstr("-m0=ppmd")));
  EXPECT_THAT(world.singles[0], HasSubstr(" e.h"));
  EXPECT_THAT(world.singles[5], HasSubstr(" d.h"));
  for (const auto& single : world.singles) {
    EXPECT_TRUE(contains(single, " d.h") || contains(single, " e.h")) << single;
  }
  EXPECT_THAT(world.fixture.scratch_left(), IsEmpty());
}

TEST(FastFileSearch, NoRunHoldsAChainTheReaderTargetCannotDecode) {
  // Every filter the content names would win, and every codec behind it would win again:
  // what the target lacks must not even be tried.
  struct target_case {
    std::string target;
    param_record program;  // the ARM64 program's record
    param_record records;  // the file of 4-byte records'
  };
  for (const auto& [target, program, records] : {
           target_case{"1602", record_of(filter_none, 0, codec_ppmd, 6, 0, 0),
                       record_of(filter_delta, 4, codec_ppmd, 6, 0, 0)},
           target_case{"libarchive", record_of(filter_none, 0, codec_ppmd, 6, 0, 0),
                       record_of(filter_delta, 4, codec_lzma2, 3, 0, 2)},
       }) {
    SCOPED_TRACE(target);
    batch_world world(
        [](const std::string& methods, const std::string&) -> std::optional<std::uint64_t> {
          const std::uint64_t filtered = contains(methods, "-m1=") ? 100 : 200;
          return contains(methods, "ppmd") ? filtered / 2 : filtered;
        },
        [](const std::string&, const std::string&) { return 5000; });
    world.fixture.settings.compat = parse_reader_target(target);
    world.add_file("arm64", elf_program('\xb7'));
    std::string data;
    for (int i = 0; i < 3000; ++i) data += std::string{static_cast<char>(i), 0x10, static_cast<char>(i / 3), 1};
    world.add_file("records", data);  // a stride of 4: a Delta trial
    const fast_search_report report = world.search();

    expect_record(report.files[0].record, program);
    expect_record(report.files[1].record, records);
    const auto lines = world.fixture.command_lines();
    EXPECT_THAT(refused_in(lines, *world.fixture.settings.compat), IsEmpty());
    EXPECT_THAT(world.batch_commands, Contains(HasSubstr("-m0=delta:4 -m1=lzma2")));
  }
}

TEST(FastFileSearch, ABatchRunThatFailsSaysWhyAndItsFilesFallBackToTrialsOfTheirOwn) {
  batch_world world([](const std::string& methods, const std::string&) -> std::optional<std::uint64_t> {
    return contains(methods, "lzma2") ? 100 : 120;
  },
                    [](const std::string& methods, const std::string&) -> std::uint64_t {
                      return contains(methods, "ppmd") ? 70 : 300;
                    });
  world.batch_fails = [](const std::string& methods) { return contains(methods, "deflate"); };
  world.add_file("c.h", text_of(25));
  world.add_file("d.h", text_of(26));
  const fast_search_report report = world.search();
  for (const auto& file : report.files) {
    EXPECT_THAT(file.lines, Contains(HasSubstr("(2 files) - failed: ERROR: scripted failure\n")));
    EXPECT_THAT(file.lines, Contains("-> the batch listing did not show this file: trials of its own\n"));
    expect_record(file.record, record_of(filter_none, 0, codec_ppmd, 6, 0, 0));
  }
  EXPECT_THAT(world.fixture.scratch_left(), IsEmpty());
}

// A full disk: every run fails. No file gets a record made of no decision (the next run
// would recall it); the input stops as at a failed baseline.
TEST(FastFileSearch, AFileNoRunCouldCompressStopsTheSearchWithoutARecord) {
  batch_world world([](const std::string&, const std::string&) -> std::optional<std::uint64_t> { return 100; },
                    [](const std::string&, const std::string&) -> std::uint64_t { return 300; });
  world.batch_fails = [](const std::string&) { return true; };
  world.single_fails = [](const std::string&) { return true; };
  world.add_file("c.h", text_of(25));
  try {
    world.search();
    ADD_FAILURE() << "the search went on";
  } catch (const fatal_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("No run could compress \"c.h\": "));
    EXPECT_THAT(error.what(), HasSubstr("failed: ERROR: scripted failure"));
  }
  EXPECT_THAT(world.fixture.scratch_left(), IsEmpty());
}

}  // namespace
}  // namespace qm::testing
