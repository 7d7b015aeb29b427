// Real readers open what /compat# promises, and the summary says who can open a result.
// The readers (bsdtar, p7zip's 7za) and the ARM64 program are Linux files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "archiver/archive_paths.h"
#include "archiver/readers.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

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

// The files below `folder`, "path|bytes-hash", sorted: equal for equal trees.
std::vector<std::string> tree_summary(const fs::path& folder) {
  std::vector<std::string> summary;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      summary.push_back(path_text(fs::relative(entry.path(), folder)) + "|" + file_checksum(entry.path()));
    }
  }
  std::sort(summary.begin(), summary.end());
  return summary;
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

class ReadersEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_ARCHIVER();
    REQUIRE_TOOL(fs::exists(arm64_program), "no ARM64 program at " << arm64_program << " (libc6-arm64-cross)");
    REQUIRE_TOOL(run_binary(bsdtar, {"--version"}).status == 0, "no bsdtar (libarchive-tools)");
    REQUIRE_TOOL(fs::exists(old_7za), "7-Zip 16.02 is not fetched (scripts/fetch-7zip.sh BUILD_DIR old): " << old_7za);
    fs::copy_file(arm64_program, sources / "arm64.so");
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
  EXPECT_NE(result.out.find("Opens with: 7-Zip 23.00 or later; not libarchive 3.6 (ARM64)\n"), std::string::npos)
      << result.out;
}

TEST_F(ReadersEndToEnd, ForLibarchiveBsdtarExtractsTheInput) {
  const program_output result = run_quillmark(with_quick({"/compatlibarchive", "in"}), work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const reader_verdict verdict = judge_readers(methods_of(final_archive()));
  EXPECT_TRUE(verdict.libarchive_reads()) << result.out;
  EXPECT_LE(largest_lzma_lc_plus_lp(methods_of(final_archive())), 4) << result.out;
  EXPECT_NE(result.out.find("Opens with: 7-Zip 16.02 or later; libarchive 3.6\n"), std::string::npos) << result.out;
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

}  // namespace
}  // namespace qm
