// The readers table holds what the readers really do: for every filter (and none) in front of
// every codec, and for a few chains of several filters, the real 7-Zip makes a small archive
// and each reader (7-Zip 16.02's 7za, libarchive's bsdtar) extracts it, or fails to, exactly as
// the table says. The readers are Linux programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/archive_paths.h"
#include "sevenzip/method_chain.h"
#include "sevenzip/readers.h"
#include "sevenzip/seven_zip_command.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

const std::string old_7za = SEVEN_ZIP_16_02_BINARY;
constexpr const char* bsdtar = "bsdtar";

struct reader_chain_case {
  std::vector<std::uint8_t> filter_ids;  // none: the codec alone
  std::uint8_t codec_id;
};

// Every filter (and none) in front of every codec, and a few chains of several filters, as the
// block stage chains them for blocks of programs of several architectures.
std::vector<reader_chain_case> every_chain() {
  std::vector<reader_chain_case> chains;
  std::vector<std::vector<std::uint8_t>> filters = {{}};
  for (const filter_row& row : filter_table) filters.push_back({row.id});
  for (const auto& filter : filters) {
    for (const codec_row& codec : codec_table) chains.push_back({filter, codec.id});
  }
  chains.push_back({{filter_ppc, filter_armt}, codec_lzma2});
  chains.push_back({{filter_arm, filter_sparc, filter_bcj}, codec_lzma2});
  chains.push_back({{filter_delta, filter_arm}, codec_lzma});
  return chains;
}

// "Delta_with_Bzip2", "None_with_PPMd", "PPC_ARMT_with_LZMA2".
std::string chain_name(const ::testing::TestParamInfo<reader_chain_case>& info) {
  std::string name;
  for (const std::uint8_t filter : info.param.filter_ids) name += std::string(find_filter(filter)->name) + "_";
  return (name.empty() ? "None_" : name) + "with_" + find_codec(info.param.codec_id).name;
}

// The switches of the chain as the search writes them; BCJ2 with its two LZMA streams.
std::vector<std::string> chain_switches(const reader_chain_case& chain) {
  std::vector<filter_choice> filters;
  for (const std::uint8_t filter : chain.filter_ids) {
    filters.push_back({filter, static_cast<std::uint8_t>(filter == filter_delta ? 2 : 0)});
  }
  const codec_method codec = chain.codec_id == codec_ppmd ? codec_method::ppmd(6) : codec_method::single(chain.codec_id);
  method_chain method{filters.empty() ? filter_choice{} : filters.front(), codec, {}};
  if (filters.size() > 1) method.more_filters.assign(filters.begin() + 1, filters.end());
  // Not solid: each sample is a chain of its own, so that each can fail on its own.
  return compression_switches({auto_filter_off::after_threads, false, false, method.switches(search_settings{}), {}});
}

class ReaderPairs : public ::testing::TestWithParam<reader_chain_case> {
 protected:
  // Some readers fail a pair only on some data (a filter's unfiltered tail at an odd size),
  // so the samples differ in kind and in size: a text whose size is a multiple of 4 and one
  // whose size is not, an x86-64 program and a wave.
  static void SetUpTestSuite() {
    samples_ = std::make_unique<temp_folder>();
    const std::string notes = read_file(fs::path(SAMPLES_DIR) / "notes.txt");
    write_file(*samples_ / "notes.txt", notes);
    write_file(*samples_ / "notes-head.txt", notes.substr(0, 2001));
    fs::copy_file(SAMPLE_HELLO_BINARY, *samples_ / "hello");
    wave_made_ = run_binary(MAKE_WAVE_BINARY, {path_text(*samples_ / "tone.wav")}).status == 0;
  }
  static void TearDownTestSuite() { samples_.reset(); }

  void SetUp() override {
    REQUIRE_ARCHIVER();
    REQUIRE_TOOL(run_binary(bsdtar, {"--version"}).status == 0, "no bsdtar (libarchive-tools)");
    REQUIRE_TOOL(fs::exists(old_7za), "7-Zip 16.02 is not fetched (scripts/fetch-7zip.sh BUILD_DIR old): " << old_7za);
    ASSERT_TRUE(wave_made_);
  }

  static std::unique_ptr<temp_folder> samples_;
  static bool wave_made_;
};

std::unique_ptr<temp_folder> ReaderPairs::samples_;
bool ReaderPairs::wave_made_ = false;

// Whether the reader's run succeeded and left every sample whole; otherwise what it said.
struct extraction {
  bool whole = false;
  std::string said;
};

extraction check(const program_output& run, const fs::path& extracted, const fs::path& samples) {
  const bool whole = run.status == 0 && tree_summary(extracted) == tree_summary(samples);
  return {whole, "status " + std::to_string(run.status) + ": " + run.out + run.err};
}

TEST_P(ReaderPairs, EachReaderExtractsTheChainExactlyWhenTheReadersTableSaysSo) {
  const reader_chain_case chain = GetParam();
  temp_folder work;
  const fs::path archive = work / "pair.7z";
  std::vector<std::string> args = {"a"};
  const std::vector<std::string> switches = chain_switches(chain);
  args.insert(args.end(), switches.begin(), switches.end());
  args.insert(args.end(), {path_text(archive), "notes.txt", "notes-head.txt", "hello", "tone.wav"});
  const program_output made = run_7zz(args, samples_->path());
  ASSERT_EQ(made.status, 0) << made.out << made.err;

  temp_folder by_7za, by_bsdtar;
  const extraction old = check(run_binary(old_7za, {"x", "-y", "-o" + path_text(by_7za.path()), path_text(archive)}),
                               by_7za.path(), samples_->path());
  EXPECT_EQ(old.whole, target_reads_chain(reader_target{false, 1602}, chain.filter_ids, chain.codec_id))
      << "7-Zip 16.02, " << old.said;
  const extraction libarchive =
      check(run_binary(bsdtar, {"-x", "-f", path_text(archive), "-C", path_text(by_bsdtar.path())}), by_bsdtar.path(),
            samples_->path());
  EXPECT_EQ(libarchive.whole, target_reads_chain(reader_target{true, 1602}, chain.filter_ids, chain.codec_id))
      << "libarchive 3.6, " << libarchive.said;
}

INSTANTIATE_TEST_SUITE_P(Chains, ReaderPairs, ::testing::ValuesIn(every_chain()), chain_name);

}  // namespace
}  // namespace qm
