// Real readers open what /compat# promises, and the summary says who can open a result.
// The readers (bsdtar, p7zip's 7za) and the ARM64 program are Linux files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "base/archive_paths.h"
#include "sevenzip/readers.h"
#include "helpers/programs.h"
#include "helpers/real_readers.h"
#include "helpers/temp_folder.h"
#include "pipeline/keeping/file_records.h"

namespace qm {
// Named, not anonymous: the end-to-end files keep helpers under the same names (`quick`,
// `with_quick`, `old_7za`), and a unity build compiles several of them as one.
namespace readers_e2e {

namespace fs = std::filesystem;
using namespace qm::testing;

// A real ARM64 program, from Debian's libc6-arm64-cross.
const fs::path arm64_program = "/usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1";
constexpr const char* bsdtar = "bsdtar";
const std::string old_7za = SEVEN_ZIP_16_02_BINARY;

// Switches that keep the runs few: every executable filter but BCJ2 still competes.
const std::vector<std::string> quick = {"/j2", "/z2", "/nobcj2", "/nodelta", "/noexeppm"};

std::vector<std::string> with_quick(std::vector<std::string> args) {
  args.insert(args.begin(), quick.begin(), quick.end());
  return args;
}

std::vector<std::string> methods_of(const fs::path& archive) {
  std::vector<std::string> methods;
  for (const auto& entry : list_archive(archive)) {
    const auto found = entry.fields.find("Method");
    if (found != entry.fields.end()) methods.push_back(found->second);
  }
  return methods;
}

// The largest lc + lp of the LZMA (not LZMA2) coders in `methods`, read from the listing's
// text ("LZMA:24k:lc4:lp1:pb0"; lc 3 and lp 0 are left out when they are the defaults).
int largest_lzma_lc_plus_lp(const std::vector<std::string>& methods) {
  int largest = 0;
  for (const auto& text : methods) {
    std::istringstream coders(text);
    for (std::string coder; coders >> coder;) {
      if (coder.rfind("LZMA:", 0) != 0) continue;
      int lc = 3, lp = 0;
      std::istringstream fields(coder);
      for (std::string field; std::getline(fields, field, ':');) {
        if (field.rfind("lc", 0) == 0) lc = std::stoi(field.substr(2));
        if (field.rfind("lp", 0) == 0) lp = std::stoi(field.substr(2));
      }
      largest = std::max(largest, lc + lp);
    }
  }
  return largest;
}

// What the real reader of this /compat# name (real_readers.h) extracts of the archive, as
// tree_summary() gives it; empty, with the reader's message added to a failure, when it fails.
std::vector<std::string> extracted_by(std::string_view reader, const fs::path& archive) {
  temp_folder extracted;
  const program_output run = extract_with_real_reader(reader, archive, extracted.path());
  EXPECT_EQ(run.status, 0) << reader << ": " << run.out << run.err;
  if (run.status != 0) return {};
  return tree_summary(extracted.path());
}

void require_readers() {
  REQUIRE_TOOL(run_binary(bsdtar, {"--version"}).status == 0, "no bsdtar (libarchive-tools)");
  REQUIRE_TOOL(fs::exists(old_7za), "7-Zip 16.02 is not fetched (scripts/fetch-7zip.sh BUILD_DIR old): " << old_7za);
}

class ReadersEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_ARCHIVER();
    REQUIRE_TOOL(fs::exists(arm64_program), "no ARM64 program at " << arm64_program << " (libc6-arm64-cross)");
    require_readers();
    if (IsSkipped() || HasFatalFailure()) return;
    // Its first 64 KiB: ARM64 wins there by 3 %, and every trial costs a third of the whole.
    write_file(sources / "arm64.so", read_file(arm64_program).substr(0, 64 * 1024));
    fs::copy_file(SAMPLE_HELLO_BINARY, sources / "hello");
    fs::copy_file(fs::path(SAMPLES_DIR) / "notes.txt", sources / "notes.txt");
    make_archive(work / "in.7z", sources.path(), {"arm64.so", "hello", "notes.txt"}, {"-mx=1"});
  }

  fs::path final_archive() const { return work / "in (qlmk final best).7z"; }

  temp_folder sources, work;
};

TEST_F(ReadersEndToEnd, TheDefaultUsesArm64AndSaysWhoCanOpenIt) {
  const program_output result = run_quillmark(with_quick({"in"}), work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const reader_verdict verdict = judge_readers(methods_of(final_archive()));
  EXPECT_EQ(verdict.oldest_7zip_needs, "ARM64") << result.out;
  EXPECT_NE(result.out.find("Opens with: 7-Zip 23.00 or later, libarchive 3.7, libarchive 3.8, SharpCompress 0.37; "
                            "not libarchive 3.6 (ARM64), The Unarchiver (ARM64), "),
            std::string::npos)
      << result.out;
}

TEST_F(ReadersEndToEnd, ForLibarchiveBsdtarExtractsTheInput) {
  const program_output result = run_quillmark(with_quick({"/compatlibarchive", "in"}), work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const reader_verdict verdict = judge_readers(methods_of(final_archive()));
  EXPECT_TRUE(verdict.opens(reader{find_reader_profile("libarchive")})) << result.out;
  EXPECT_LE(largest_lzma_lc_plus_lp(methods_of(final_archive())), 4) << result.out;
  EXPECT_NE(result.out.find("Opens with: 7-Zip 16.02 or later, libarchive 3.6, "), std::string::npos) << result.out;
  temp_folder extracted;
  const program_output bsdtar_run =
      run_binary(bsdtar, {"-x", "-f", path_text(final_archive()), "-C", path_text(extracted.path())});
  ASSERT_EQ(bsdtar_run.status, 0) << bsdtar_run.err;
  EXPECT_EQ(tree_summary(extracted.path()), tree_summary(sources.path()));
}

TEST_F(ReadersEndToEnd, For7Zip1602ItsOwn7zaTestsAndExtractsTheInput) {
  const program_output result = run_quillmark(with_quick({"/compat1602", "in"}), work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(judge_readers(methods_of(final_archive())).oldest_7zip, archiver_release{1602}) << result.out;
  EXPECT_NE(result.out.find("Opens with: 7-Zip 16.02 or later"), std::string::npos) << result.out;
  const program_output tested = run_binary(old_7za, {"t", path_text(final_archive())});
  ASSERT_EQ(tested.status, 0) << tested.out << tested.err;
  temp_folder extracted;
  const program_output extract =
      run_binary(old_7za, {"x", "-o" + path_text(extracted.path()), path_text(final_archive())});
  ASSERT_EQ(extract.status, 0) << extract.out << extract.err;
  EXPECT_EQ(tree_summary(extracted.path()), tree_summary(sources.path()));
}

// /fast judges files in batches and by their headers; with a target it must still propose
// only what the target reads (no ARM64 for 16.02 or libarchive, no filter in front of a
// codec libarchive lacks there). BCJ with PPMd competes: the switches leave PPMd on.
class FastForATarget : public ReadersEndToEnd, public ::testing::WithParamInterface<const char*> {
 protected:
  reader_target target() const { return *parse_reader_target(GetParam()); }
  std::vector<std::string> args() const { return {"/j2", "/z2", "/nobcj2", "/fast", std::string("/compat") + GetParam(), "in"}; }
};

// An earlier build searched past the target and kept the ARM64 program's record (ARM64)
// under the target's key: the records of such a run are not recalled, and the rerun works.
TEST_P(FastForATarget, ARerunOverTheRecordsOfAnEarlierWrongRunSucceeds) {
  std::vector<std::string> keep = args();
  keep.insert(keep.begin(), "/keep");
  const program_output first = run_quillmark(keep, work.path());
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const fs::path records = work / "in (qlmk records).jsonl";
  std::string rewritten;
  int wrong = 0;
  for (const std::string& line : read_records_lines(records)) {
    auto parsed = parse_record_line(line);
    if (parsed && parsed->first.item == "arm64.so") {
      parsed->second.record = {filter_arm64, 0, codec_lzma2, 3, 0, 2};
      rewritten += record_line(parsed->first, parsed->second);
      ++wrong;
    } else {
      rewritten += line + "\n";
    }
  }
  ASSERT_GT(wrong, 0);
  write_file(records, rewritten);
  fs::remove(final_archive());

  const program_output rerun = run_quillmark(args(), work.path());
  ASSERT_EQ(rerun.status, 0) << rerun.out << rerun.err;
  EXPECT_FALSE(target_refuses(target(), judge_readers(methods_of(final_archive())))) << rerun.out;
  EXPECT_EQ(extracted_by(GetParam(), final_archive()), tree_summary(sources.path()));
}

std::string target_case_name(const ::testing::TestParamInfo<const char*>& target) { return target.param; }

INSTANTIATE_TEST_SUITE_P(Targets, FastForATarget, ::testing::Values("1602", "libarchive"), target_case_name);

// A wave and a text for libarchive, by the full search and by /fast: whatever filter each
// group gets, libarchive reads it in front of the group's codec. On the noisy wave Delta in
// front of Bzip2 would win, which libarchive cannot read.
class LibarchiveWaveAndText : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    REQUIRE_ARCHIVER();
    require_readers();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(run_binary(MAKE_WAVE_BINARY, {path_text(sources / "noise.wav"), "noise"}).status, 0);
    fs::copy_file(fs::path(SAMPLES_DIR) / "notes.txt", sources / "notes.txt");
    make_archive(work / "in.7z", sources.path(), {"noise.wav", "notes.txt"}, {"-mx=1"});
  }

  temp_folder sources, work;
};

TEST_P(LibarchiveWaveAndText, BsdtarExtractsTheInput) {
  std::vector<std::string> args = {"/j2", "/z2", "/compatlibarchive", "in"};
  if (GetParam()) args.insert(args.begin(), "/fast");
  const program_output result = run_quillmark(args, work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const fs::path final_archive = work / "in (qlmk final best).7z";
  EXPECT_TRUE(judge_readers(methods_of(final_archive)).opens(reader{find_reader_profile("libarchive")})) << result.out;
  EXPECT_NE(result.out.find("Opens with: 7-Zip 16.02 or later, libarchive 3.6, "), std::string::npos) << result.out;
  EXPECT_EQ(extracted_by("libarchive", final_archive), tree_summary(sources.path()));
}

std::string search_case_name(const ::testing::TestParamInfo<bool>& fast) { return fast.param ? "Fast" : "Full"; }

INSTANTIATE_TEST_SUITE_P(Searches, LibarchiveWaveAndText, ::testing::Bool(), search_case_name);

// The summary's "Opens with" line, as the run printed it.
std::string opens_with_printed(const std::string& out) {
  const std::size_t at = out.find("Opens with: ");
  if (at == std::string::npos) return {};
  return out.substr(at, out.find('\n', at) + 1 - at);
}

// Every reader the summary names opens the result: at /fast, with no target, with each reader
// Debian has as the target, and with several at once, of an ARM64 and an x86-64 program, a text
// and a wave (ARM64, BCJ2, PPMd and Delta each win somewhere, and each is one some reader
// lacks). Every real reader this machine runs that the line names extracts the input whole.
class EveryNamedReader : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    REQUIRE_ARCHIVER();
    REQUIRE_TOOL(fs::exists(arm64_program), "no ARM64 program at " << arm64_program << " (libc6-arm64-cross)");
    for (const std::string& reader : real_reader_names()) {
      const auto missing = missing_real_reader(reader);
      REQUIRE_TOOL(!missing, *missing);
    }
    write_file(sources / "arm64.so", read_file(arm64_program).substr(0, 64 * 1024));
    fs::copy_file(SAMPLE_HELLO_BINARY, sources / "hello");
    fs::copy_file(fs::path(SAMPLES_DIR) / "notes.txt", sources / "notes.txt");
    ASSERT_EQ(run_binary(MAKE_WAVE_BINARY, {path_text(sources / "tone.wav")}).status, 0);
    make_archive(work / "in.7z", sources.path(), {"arm64.so", "hello", "notes.txt", "tone.wav"}, {"-mx=1"});
  }

  temp_folder sources, work;
};

TEST_P(EveryNamedReader, ExtractsTheInput) {
  const std::string target = GetParam();
  std::vector<std::string> args = {"/j2", "/fast", "in"};
  if (!target.empty()) args.insert(args.begin(), "/compat" + target);
  const program_output result = run_quillmark(args, work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const fs::path final_archive = work / "in (qlmk final best).7z";
  const reader_verdict verdict = judge_readers(methods_of(final_archive));
  EXPECT_EQ(opens_with_printed(result.out), opens_with_line(verdict));
  if (!target.empty()) {
    EXPECT_FALSE(target_refuses(*parse_reader_target(target), verdict)) << result.out;
  }
  for (const std::string& name : real_reader_names()) {
    const reader named = parse_reader_target(name)->readers.front();
    const bool wanted = !target.empty() && ("," + target + ",").find("," + name + ",") != std::string::npos;
    EXPECT_TRUE(!wanted || verdict.opens(named)) << name << "\n" << result.out;
    if (!verdict.opens(named)) continue;
    EXPECT_EQ(extracted_by(name, final_archive), tree_summary(sources.path())) << name << "\n" << result.out;
  }
}

std::string named_reader_case(const ::testing::TestParamInfo<const char*>& target) {
  std::string name = *target.param ? target.param : "NoTarget";
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Targets, EveryNamedReader,
                         ::testing::Values("", "1602", "jbinding", "libarchive", "unar", "py7zr0.11",
                                           "unar,py7zr0.11,libarchive"),
                         named_reader_case);

// "/dm#" holds for every block of the result: a text and a program far larger than the cap,
// whose dictionaries would otherwise be shrunk only to their size. The summary gives what the
// listing needs.
TEST(DecodeMemoryCap, NoBlockOfTheResultNeedsMoreThanTheCap) {
  REQUIRE_ARCHIVER();
  temp_folder sources, work;
  std::string text;
  std::uint32_t state = 11;
  const std::string notes = read_file(fs::path(SAMPLES_DIR) / "notes.txt");
  while (text.size() < 400 * 1024) {
    state = state * 1103515245u + 12345u;
    const std::size_t from = (state >> 8) % (notes.size() - 64);
    text += notes.substr(from, 16 + (state >> 20) % 48) + std::to_string(state % 1000) + " ";
  }
  write_file(sources / "words.txt", text);
  fs::copy_file(SAMPLE_HELLO_BINARY, sources / "hello");
  make_archive(work / "in.7z", sources.path(), {"words.txt", "hello"}, {"-mx=1"});
  const program_output result = run_quillmark({"/j2", "/fast", "/dm64k", "in"}, work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::vector<std::string> methods = methods_of(work / "in (qlmk final best).7z");
  const decode_memory needs = judge_readers(methods).memory;
  EXPECT_TRUE(needs.dictionary || needs.ppmd_memory) << result.out;
  EXPECT_LE(needs.dictionary.value_or(0), 64u * 1024) << result.out;
  EXPECT_LE(needs.ppmd_memory.value_or(0), 64u * 1024) << result.out;
  for (const std::string& method : methods) EXPECT_LE(judge_readers({method}).memory.largest(), 64u * 1024) << method;
  EXPECT_NE(result.out.find(decode_memory_line(needs)), std::string::npos) << result.out;
}

enum class architecture { arm, ppc, sparc };

void append_word(std::string& code, std::uint32_t word, bool big_endian) {
  for (int byte = 0; byte < 4; ++byte) {
    const int shift = big_endian ? 24 - 8 * byte : 8 * byte;
    code += static_cast<char>((word >> shift) & 0xFF);
  }
}

// Made-up machine code of one architecture behind an ELF header: 16 KiB of calls to a few routines from everywhere,
// between plain instructions, then 8 KiB of data every such program holds (bytes below 0x40,
// which no filter converts). Only the architecture's own filter turns its calls into repeating
// bytes, and none of the three converts another's code, so each wins on its own program and a
// block of them all gains from every one chained (as the libraries of one package built for
// several architectures do), and from the shared data.
std::string made_up_program(architecture which) {
  std::uint32_t state = 7 + static_cast<std::uint32_t>(which);
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  // Plain instructions (ARM: mov, ldr, add, cmp; PowerPC: nop, mflr, li, lwz; SPARC: nop,
  // save, ret, mov): no byte pattern any of the three filters converts.
  constexpr std::uint32_t plain[3][4] = {{0xE1A00000, 0xE5901004, 0xE2800001, 0xE3510000},
                                         {0x60000000, 0x7C0802A6, 0x38600000, 0x80010004},
                                         {0x01000000, 0x9DE3BFA0, 0x81C7E008, 0x90102000}};
  const auto index = static_cast<std::size_t>(which);
  // An ELF header that names the machine (ARM 40, PowerPC 20, SPARC 2), as /fast reads it,
  // padded to 64 bytes.
  const bool big_endian = which != architecture::arm;
  const std::uint8_t machine[3] = {40, 20, 2};
  std::string code("\x7f" "ELF\x01", 5);
  code += static_cast<char>(big_endian ? 2 : 1);
  code.resize(16, '\0');
  code += big_endian ? std::string("\0\x02\0", 3) + static_cast<char>(machine[index])
                     : std::string("\x02\0", 2) + static_cast<char>(machine[index]) + '\0';
  code.resize(64, '\0');
  for (std::uint32_t at = 0; at < 16 * 1024; at += 4) {
    if (at % 16 != 0) {
      append_word(code, plain[index][next() % 4], which != architecture::arm);
      continue;
    }
    // A call, relative to where it stands; the routines lie 1 KiB apart. The offsets' low
    // bits keep each call clear of the other filters' patterns.
    const std::uint32_t target = 0x40000 + 0x400 * (next() % 16);
    switch (which) {
      case architecture::arm:  // BL: 24-bit word offset from the instruction after next
        append_word(code, 0xEB000000 | (((target - at - 8) >> 2) & 0xFFFFFF), false);
        break;
      case architecture::ppc:  // bl: 24-bit word offset, link bit set
        append_word(code, 0x48000001 | ((target - at) & 0x03FFFFFC), true);
        break;
      case architecture::sparc:  // call: 30-bit word offset
        append_word(code, 0x40000000 | (((target - at) >> 2) & 0x3FFFFFFF), true);
        break;
    }
  }
  std::uint32_t shared = 99;
  for (int byte = 0; byte < 8 * 1024; ++byte) {
    shared = shared * 1103515245u + 12345u;
    code += static_cast<char>((shared >> 16) & 0x3F);
  }
  return code;
}

// Programs of three architectures, at /fast and the default, for libarchive and for 7-Zip
// 16.02: the block stage merges them and chooses the filters in front of the merged block,
// which reaches chains of several filters. Libarchive decodes one filter in a chain, 7-Zip
// 16.02 every chain: the target's own reader extracts the result, whatever chain won.
class SeveralArchitectures : public ::testing::TestWithParam<std::tuple<const char*, bool>> {
 protected:
  void SetUp() override {
    REQUIRE_ARCHIVER();
    require_readers();
    if (IsSkipped() || HasFatalFailure()) return;
    write_file(sources / "arm-prog", made_up_program(architecture::arm));
    write_file(sources / "ppc-prog", made_up_program(architecture::ppc));
    write_file(sources / "sparc-prog", made_up_program(architecture::sparc));
    make_archive(work / "in.7z", sources.path(), {"arm-prog", "ppc-prog", "sparc-prog"}, {"-mx=1"});
  }

  reader_target target() const { return *parse_reader_target(std::get<0>(GetParam())); }

  temp_folder sources, work;
};

TEST_P(SeveralArchitectures, TheTargetsReaderExtractsTheInput) {
  std::vector<std::string> args = with_quick({std::string("/compat") + std::get<0>(GetParam()), "in"});
  if (std::get<1>(GetParam())) args.insert(args.begin(), "/fast");
  const program_output result = run_quillmark(args, work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find(": merged\n"), std::string::npos) << result.out;
  const fs::path final_archive = work / "in (qlmk final best).7z";
  const std::vector<std::string> methods = methods_of(final_archive);
  EXPECT_FALSE(target_refuses(target(), judge_readers(methods))) << result.out;
  EXPECT_EQ(extracted_by(std::get<0>(GetParam()), final_archive), tree_summary(sources.path())) << result.out;
  if (!target().readers.front().profile) {
    // The merged block keeps several filters: 7-Zip 16.02 has decoded such a chain.
    const auto refused = judge_readers(methods).lacked_by(reader{find_reader_profile("libarchive")});
    EXPECT_TRUE(std::any_of(refused.begin(), refused.end(),
                            [](const std::string& what) { return what.find(" in one chain") != std::string::npos; }))
        << result.out;
  }
}

std::string architectures_case_name(const ::testing::TestParamInfo<std::tuple<const char*, bool>>& info) {
  return std::string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "Fast" : "Full");
}

INSTANTIATE_TEST_SUITE_P(Targets, SeveralArchitectures,
                         ::testing::Combine(::testing::Values("libarchive", "1602"), ::testing::Bool()),
                         architectures_case_name);

}  // namespace readers_e2e
}  // namespace qm
