// What an input's listing shows a rebuild through the file system cannot carry is refused at
// once, before any trial, by name; what it can carry under another spelling is rebuilt and
// named; a set of volumes is measured whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "base/archive_paths.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

namespace listing_refusals {

struct tar_member {
  std::string name;
  std::string data;
  char type = '0';  // '0' a file, '5' a folder, '3' a character device, '6' a pipe
};

void put_octal(std::string& header, std::size_t at, std::size_t width, std::uint64_t value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + value % 8));
    value /= 8;
  } while (value > 0);
  digits.insert(0, width - 1 - digits.size(), '0');
  header.replace(at, width - 1, digits);
}

// A plain ustar archive, member by member as given: two members may bear one name, and a
// name may be spelt any way ("/a/x", "d/../x"), as no archiver would write it.
void write_tar(const fs::path& path, const std::vector<tar_member>& members) {
  std::string tar;
  for (const tar_member& member : members) {
    std::string header(512, '\0');
    header.replace(0, member.name.size(), member.name);
    put_octal(header, 100, 8, member.type == '5' ? 0755 : 0644);
    put_octal(header, 108, 8, 0);
    put_octal(header, 116, 8, 0);
    put_octal(header, 124, 12, member.data.size());
    put_octal(header, 136, 12, 1700000000);
    header[156] = member.type;
    header.replace(257, 6, std::string("ustar\0", 6));
    header.replace(263, 2, "00");
    header.replace(148, 8, "        ");
    std::uint64_t sum = 0;
    for (const char c : header) sum += static_cast<unsigned char>(c);
    put_octal(header, 148, 7, sum);
    tar += header + member.data;
    tar.append((512 - member.data.size() % 512) % 512, '\0');
  }
  tar.append(1024, '\0');
  write_file(path, tar);
}

class ListingRefusals : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_ARCHIVER(); }

  // An update archive of `base` (made of f and g): g gone from the disk becomes an anti-item,
  // and f, changed when `change_f`, a file beside it.
  fs::path update_archive(const std::string& name, bool change_f) {
    const fs::path folder = sources / name;
    write_file(folder / "f", "first\n");
    write_file(folder / "g", "second\n");
    make_archive(sources / (name + "-base.7z"), folder, {"f", "g"});
    fs::remove(folder / "g");
    if (change_f) write_file(folder / "f", "first, changed\n");
    const fs::path update = work / (name + ".7z");
    const program_output made = run_7zz(
        {"u", "-bso0", "-bsp0", path_text(sources / (name + "-base.7z")), "-u-", "-up0q3x2z0!" + path_text(update), "*"},
        folder);
    EXPECT_EQ(made.status, 0) << made.err;
    return update;
  }

  temp_folder sources, work;
};

TEST_F(ListingRefusals, RefusedBeforeAnyTrialByNameLeavingNothingBehind) {
  write_tar(work / "dup.tar", {{"dup.txt", std::string(300, 'a')}, {"dup.txt", std::string(750, 'b')}});
  write_tar(work / "dots.tar", {{"ok", "fine\n"}, {"d/../w", "where?\n"}});
  write_tar(work / "below.tar", {{"a", "a file\n"}, {"a/b", "below a file\n"}});
  write_tar(work / "special.tar", {{"ok", "fine\n"}, {"pipe", "", '6'}, {"tty", "", '3'}});
  const fs::path anti = update_archive("anti", true);
  const fs::path only_anti = update_archive("only-anti", false);
  const auto listed = list_archive(only_anti);
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_EQ(listed[0].fields.at("Anti"), "+");  // the archive the case needs
  struct row {
    std::string input;
    std::string message;
  };
  const std::vector<row> rows = {
      {"dup.tar", "\"dup.txt\" (2 times)"},
      {"dots.tar", "\"d/../w\""},
      {"below.tar", "\"a/b\" below \"a\", which is a file"},
      {"special.tar", "pipes, devices and sockets, which 7-Zip extracts as empty files and cannot store: \"pipe\", \"tty\""},
      {"anti", "anti-items"},
      {"only-anti", "anti-items, the deletions an update archive records"},
  };
  // In one command: each input fails alone, and the next goes on.
  write_file(sources / "ok/keep.txt", std::string(2000, 'k') + "\n");
  make_archive(work / "ok.7z", sources / "ok", {"keep.txt"});
  std::vector<std::string> args = {"/j2", "/fast"};
  for (const row& r : rows) args.push_back(r.input);
  args.push_back("ok");
  std::vector<std::string> before = folder_names(work.path());
  const program_output result = run_quillmark(args, work.path());
  EXPECT_EQ(result.status, 1);
  for (const row& r : rows) {
    const std::string head = "ERROR: " + r.input + ": ";
    const std::size_t at = result.err.find(head);
    ASSERT_NE(at, std::string::npos) << result.err;
    const std::string line = result.err.substr(at, result.err.find('\n', at) - at);
    EXPECT_NE(line.find(r.message), std::string::npos) << line;
  }
  // No trial ran for them: the only files searched are the good input's.
  EXPECT_EQ(result.out.find("File: dup.txt"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("File: keep.txt"), std::string::npos) << result.out;
  before.push_back("ok (qlmk final best).7z");
  std::sort(before.begin(), before.end());
  EXPECT_EQ(folder_names(work.path()), before);
}

TEST_F(ListingRefusals, NamesSpeltAnotherWayAreRebuiltAsExtractedAndTheAbsoluteOnesNamed) {
  write_tar(work / "names.tar",
            {{"./", "", '5'}, {"./y", "y\n"}, {"/a/b/x", "x\n"}, {"d//z", "z\n"}, {"e/./v", "v\n"}, {"f/", "", '5'}});
  const program_output result = run_quillmark({"/j2", "/fast", "names.tar"}, work.path());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("\"/a/b/x\" as \"a/b/x\""), std::string::npos) << result.out;
  std::vector<std::string> files;
  for (const auto& entry : list_archive(work / "names.tar (qlmk final best).7z")) {
    if (!entry.folder) files.push_back(entry.path);
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"a/b/x", "d/z", "e/v", "y"}));
}

TEST_F(ListingRefusals, ASetOfVolumesIsMeasuredWhole) {
  // Incompressible, so that the set is far larger than its first volume and a result measured
  // against the first volume alone would be called larger than the input.
  std::string noise(30000, '\0');
  std::uint64_t state = 88172645463325252u;
  for (char& c : noise) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    c = static_cast<char>(state);
  }
  write_file(sources / "noise.bin", noise);
  write_file(sources / "text.txt", std::string(4000, 't') + "\n");
  make_archive(work / "set.7z", sources.path(), {"noise.bin", "text.txt"}, {"-v20k", "-mx=0"});
  const std::uint64_t whole = fs::file_size(work / "set.7z.001") + fs::file_size(work / "set.7z.002");
  ASSERT_GT(whole, fs::file_size(work / "set.7z.001"));
  const program_output result = run_quillmark({"/j2", "/fast", "set.7z.001"}, work.path());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Result: " + std::to_string(whole) + " -> "), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("can be discarded"), std::string::npos) << result.out;
}

}  // namespace listing_refusals
}  // namespace
}  // namespace qm
