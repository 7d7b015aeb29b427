// The readers table holds what the readers really do: for every filter (and none) in front of
// every codec, for a few chains of several filters and for LZMA beyond lc + lp 4, the real
// 7-Zip makes a small archive and each reader Debian 12 has (7-Zip 16.02's 7za, libarchive's
// bsdtar, The Unarchiver's unar, py7zr 0.11) extracts it, or fails to, exactly as its row
// says. The readers are Linux programs.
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
#include "helpers/real_readers.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

struct reader_chain_case {
  std::vector<std::uint8_t> filter_ids;  // none: the codec alone
  std::uint8_t codec_id;
  std::optional<lzma_parameters> lzma = std::nullopt;  // LZMA's lc, lp and pb where not the archiver's
};

// The readers measured, by their /compat# names (jbinding is 7-Zip 16.02 again).
const std::vector<std::string> measured_readers = {"1602", "libarchive", "unar", "py7zr0.11"};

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
  chains.push_back({{filter_arm, filter_sparc, filter_bcj, filter_ppc}, codec_lzma2});
  chains.push_back({{filter_arm, filter_sparc}, codec_lzma});
  chains.push_back({{filter_arm, filter_sparc}, codec_bzip2});
  chains.push_back({{filter_bcj, filter_arm}, codec_ppmd});
  chains.push_back({{filter_delta, filter_arm}, codec_lzma});
  chains.push_back({{filter_ia64, filter_arm}, codec_lzma2});
  chains.push_back({{}, codec_lzma, lzma_parameters{4, 1, 2}});
  chains.push_back({{}, codec_lzma, lzma_parameters{8, 0, 2}});
  chains.push_back({{}, codec_lzma, lzma_parameters{0, 4, 2}});
  return chains;
}

// "Delta_with_Bzip2", "None_with_PPMd", "PPC_ARMT_with_LZMA2".
std::string chain_name(const ::testing::TestParamInfo<reader_chain_case>& info) {
  std::string name;
  for (const std::uint8_t filter : info.param.filter_ids) name += std::string(find_filter(filter)->name) + "_";
  std::string lzma;
  if (info.param.lzma) lzma = "_lc" + std::to_string(info.param.lzma->lc) + "_lp" + std::to_string(info.param.lzma->lp);
  return (name.empty() ? "None_" : name) + "with_" + find_codec(info.param.codec_id).name + lzma;
}

// The switches of the chain as the search writes them; BCJ2 with its two LZMA streams.
std::vector<std::string> chain_switches(const reader_chain_case& chain) {
  std::vector<filter_choice> filters;
  for (const std::uint8_t filter : chain.filter_ids) {
    filters.push_back({filter, static_cast<std::uint8_t>(filter == filter_delta ? 2 : 0)});
  }
  const codec_method codec = chain.codec_id == codec_ppmd ? codec_method::ppmd(6)
                             : chain.lzma ? codec_method::lzma_with(chain.codec_id, *chain.lzma, 64)
                                          : codec_method::single(chain.codec_id);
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
    for (const std::string& reader : measured_readers) {
      const auto missing = missing_real_reader(reader);
      REQUIRE_TOOL(!missing, *missing);
    }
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

  for (const std::string& name : measured_readers) {
    temp_folder extracted;
    const extraction read =
        check(extract_with_real_reader(name, archive, extracted.path()), extracted.path(), samples_->path());
    const reader_target target = *parse_reader_target(name);
    const bool in_table = chain.lzma && chain.codec_id == codec_lzma
                              ? target_reads_lzma(target, chain.lzma->lc, chain.lzma->lp)
                              : target_reads_chain(target, chain.filter_ids, chain.codec_id);
    EXPECT_EQ(read.whole, in_table) << target_name(target) << ", " << read.said;
  }
}

INSTANTIATE_TEST_SUITE_P(Chains, ReaderPairs, ::testing::ValuesIn(every_chain()), chain_name);

}  // namespace
}  // namespace qm
