// The search with the real archiver on small fixtures: the expected filter or codec wins.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/errors.h"
#include "platform/runner.h"
#include "helpers/console_capture.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"
#include "search/codec_search.h"
#include "search/filter_trials.h"

namespace qm::testing {
namespace {

namespace fs = std::filesystem;

// An ELF program without its debug sections: the part the loader maps, at most its first
// 256 KiB (BCJ wins there by 15 %, and the 41 filter trials cost a fourth of the whole).
// Other formats are taken whole.
std::string program_image(const fs::path& program) {
  std::string bytes = read_file(program);
  if (bytes.size() < 64 ||
      bytes.compare(0, 4,
                    "\x7F"
                    "ELF") != 0 ||
      bytes[4] != 2)
    return bytes;
  const auto read = [&](std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data() + at, width);  // little-endian x86-64
    return value;
  };
  const std::uint64_t table = read(0x20, 8), entry_size = read(0x36, 2), entries = read(0x38, 2);
  std::uint64_t end = 0;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::size_t at = table + i * entry_size;
    if (read(at, 4) == 1) end = std::max(end, read(at + 8, 8) + read(at + 32, 8));  // PT_LOAD
  }
  if (end > 0 && end < bytes.size()) bytes.resize(end);
  if (bytes.size() > 256 * 1024) bytes.resize(256 * 1024);
  return bytes;
}

class real_search {
 public:
  real_search()
      : paths(path_text(folder / "pack")),
        engine(counter, console.get(), 2, std::uint64_t{1} << 32),
        context{settings, paths, engine, console.get()} {
    settings.archiver_path = test_archiver();
    fs::create_directories(paths.work_folder);
  }
  param_record filters(const std::string& item) {
    reset_record(record);
    run_filter_trials(context, item, record, best_size);
    return record;
  }

  temp_folder folder;
  search_settings settings = search_settings{};
  archive_paths paths;
  process_runner runner;
  counting_runner counter{runner};
  console_capture console;
  trial_engine engine;
  archive_context context;
  std::uint64_t best_size = 0;
  param_record record;
};

TEST(SearchWithTheArchiver, AnX86ProgramIsWonByBcjOrBcj2) {
  REQUIRE_ARCHIVER();
  real_search search;
  write_file(search.paths.item("program"), program_image(QUILLMARK_BINARY));
  const param_record record = search.filters("program");
  EXPECT_TRUE(record.filter_id == filter_bcj || record.filter_id == filter_bcj2) << int{record.filter_id};
  EXPECT_EQ(search.counter.count(), 1u + 9u + 31u);  // every filter, RISCV and ARM64 included, ran
  EXPECT_EQ(search.console.out().find("failed"), std::string::npos) << search.console.out();
  EXPECT_FALSE(fs::exists(search.paths.test_archive()));
}

TEST(SearchWithTheArchiver, APcmWaveIsWonByADeltaDistance) {
  REQUIRE_ARCHIVER();
  real_search search;
  const program_output made = run_binary(MAKE_WAVE_BINARY, {path_text(search.paths.item("tone.wav"))});
  ASSERT_EQ(made.status, 0) << made.err;
  const param_record record = search.filters("tone.wav");
  EXPECT_EQ(record.filter_id, filter_delta);
  EXPECT_EQ(record.filter().method(), "delta:" + std::to_string(record.delta_distance));
}

TEST(SearchWithTheArchiver, EnglishTextIsWonByPpmdAndTheGridsRun) {
  REQUIRE_ARCHIVER();
  real_search search;
  search.settings.ignore_level = 0;  // the whole grids, so that both run to their end
  search.settings.skipped_filters.set(filter_delta);
  fs::copy_file(fs::path(SAMPLES_DIR) / "notes.txt", search.paths.item("notes.txt"));
  search.filters("notes.txt");
  const std::uint64_t filter_runs = search.counter.count();
  codec_search(search.context, "notes.txt", search.record, search.best_size);
  const std::string out = search.console.out();
  EXPECT_NE(out.find("--> PPMd Order:"), std::string::npos) << out;
  // Deflate, Bzip2, 31 PPMd orders, then 74 LZMA2 and 224 LZMA trials.
  EXPECT_EQ(search.counter.count() - filter_runs, 1u + 1u + 31u + 74u + 224u);
  // PPMd keeps the file unless a grid trial won it back, and then the record says which.
  EXPECT_TRUE(search.record.codec_id == codec_ppmd || out.find("--> LZMA") != std::string::npos) << out;
  EXPECT_EQ(search.console.out().find("failed"), std::string::npos);
  EXPECT_FALSE(fs::exists(search.paths.test_archive()));
}

}  // namespace
}  // namespace qm::testing
