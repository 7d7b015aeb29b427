// The result holds what the input held, field by field: every entry with its type, size,
// CRC, modification time, Windows letters and Unix mode (set-user-ID, set-group-ID and
// sticky bits too), whatever the caller's umask; no folder the input lacks; what this
// system cannot carry (creation and access times) is named before the search.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "base/archive_paths.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

namespace fidelity_e2e {

const std::vector<std::string> quick = {"/fast", "/j2"};

std::string mode_text(const std::optional<std::uint32_t>& mode) {
  return mode ? std::to_string(*mode) : std::string("none");
}

// One line per entry with every field the listing shows; `times` leaves the times out (a
// zip or a tar keeps them coarser than a 7z).
std::vector<std::string> described(const fs::path& archive, bool times = true) {
  std::vector<std::string> lines;
  for (const auto& e : list_archive(archive)) {
    std::string line = e.path + "|" + (e.folder ? "folder" : e.link ? "link" : "file") + "|" +
                       (e.size ? std::to_string(*e.size) : "") + "|" + e.crc + "|" + mode_text(e.mode);
    if (times) line += "|" + e.modified + "|" + e.attributes;
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Files and folders with modes a umask would change, special bits, a read-only folder that
// holds a file, and old times.
std::vector<std::string> make_modes_tree(const fs::path& top) {
  write_file(top / "g664", "group-writable\n");
  write_file(top / "suid", "set-user-ID\n");
  write_file(top / "private", "owner only\n");
  write_file(top / "sgid/inside", "in a set-group-ID folder\n");
  write_file(top / "sticky/inside", "in a sticky folder\n");
  write_file(top / "rodir/inside", "in a read-only folder\n");
  chmod(path_text(top / "g664").c_str(), 0664);
  chmod(path_text(top / "suid").c_str(), 04755);
  chmod(path_text(top / "private").c_str(), 0600);
  chmod(path_text(top / "sgid").c_str(), 02775);
  chmod(path_text(top / "sticky").c_str(), 01777);
  chmod(path_text(top / "rodir").c_str(), 0555);
  return {"g664", "suid", "private", "sgid", "sticky", "rodir"};
}

// A read-only folder is opened again, so that the test's own folder can be removed.
void open_again(const fs::path& top) {
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
  }
}

class umask_scope {
 public:
  explicit umask_scope(mode_t mask) : before_(umask(mask)) {}
  ~umask_scope() { umask(before_); }
  umask_scope(const umask_scope&) = delete;
  umask_scope& operator=(const umask_scope&) = delete;

 private:
  mode_t before_;
};

std::string read_text(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

TEST(Fidelity, ModesSpecialBitsAndReadOnlyFoldersWhateverTheUmask) {
  REQUIRE_ARCHIVER();
  temp_folder sources;
  const auto entries = make_modes_tree(sources.path());
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    temp_folder work;
    // Created and accessed times too, which this system cannot give back.
    make_archive(work / "modes.7z", sources.path(), entries, {"-mtc=on", "-mta=on"});
    const fs::path report = work / "run.jsonl";
    program_output result;
    {
      const umask_scope scope(mask);
      std::vector<std::string> args = quick;
      args.insert(args.end(), {"/report:" + path_text(report), "modes"});
      result = run_quillmark(args, work.path());
    }
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out.find("Warning"), std::string::npos) << result.out;
    const fs::path final_archive = work / "modes (qlmk final best).7z";
    EXPECT_EQ(described(final_archive), described(work / "modes.7z")) << "umask " << mask;
    // Named before the search, in the summary and in the report.
    const std::string named = "Not kept: the creation times of 9 entries: 7-Zip cannot set them on this system.\n";
    const std::size_t first = result.out.find(named);
    ASSERT_NE(first, std::string::npos) << result.out;
    EXPECT_LT(first, result.out.find("[1/9]"));
    EXPECT_NE(result.out.find(named, first + 1), std::string::npos) << "the summary names it again";
    EXPECT_NE(result.out.find("Not kept: the access times of 9 entries"), std::string::npos) << result.out;
    EXPECT_NE(read_text(report).find("\"not_kept\":[\"the creation times of 9 entries"), std::string::npos);
    // The program's own files keep the caller's umask; no work folder stays.
    EXPECT_EQ(fs::status(final_archive).permissions() & fs::perms::all, fs::perms(0666 & ~mask));
    EXPECT_EQ(folder_names(work.path()),
              (std::vector<std::string>{"modes (qlmk final best).7z", "modes.7z", "run.jsonl"}));
  }
  open_again(sources.path());
}

TEST(Fidelity, AFileItsOwnerMayNotReadIsRefusedBeforeTheSearch) {
  REQUIRE_ARCHIVER();
  temp_folder sources, work;
  write_file(sources / "locked", "no one may read this\n");
  write_file(sources / "open", "anyone may\n");
  chmod(path_text(sources / "locked").c_str(), 0200);
  make_archive(work / "locked.7z", sources.path(), {"locked", "open"});
  chmod(path_text(sources / "locked").c_str(), 0600);
  const program_output result = run_quillmark({"/fast", "/j2", "locked"}, work.path());
  if (geteuid() == 0) {
    // The superuser reads any file: the mode is kept as it is.
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(described(work / "locked (qlmk final best).7z"), described(work / "locked.7z"));
    return;
  }
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("\"locked\" has the mode 0200, which does not let this program read it"),
            std::string::npos)
      << result.out << result.err;
  EXPECT_EQ(result.out.find("[1/"), std::string::npos) << "refused before the search";
  EXPECT_EQ(folder_names(work.path()), std::vector<std::string>{"locked.7z"});
}

TEST(Fidelity, NoFolderTheInputLacksAndNoTimesItDoesNotStore) {
  REQUIRE_ARCHIVER();
  temp_folder sources, work;
  write_file(sources / "d/f", "a file in a folder the archive does not list\n");
  make_archive(work / "implicit.7z", sources.path(), {"d/f"});
  make_archive(work / "untimed.7z", sources.path(), {"d"}, {"-mtm=off"});
  const program_output result = run_quillmark({"/fast", "/j2", "implicit", "untimed"}, work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out.find("Warning"), std::string::npos) << result.out;
  for (const char* name : {"implicit", "untimed"}) {
    EXPECT_EQ(described(work / (std::string(name) + " (qlmk final best).7z")),
              described(work / (std::string(name) + ".7z")))
        << name;
  }
  const std::vector<listing_entry> untimed = list_archive(work / "untimed (qlmk final best).7z");
  ASSERT_EQ(untimed.size(), 2u);
  for (const auto& entry : untimed) EXPECT_EQ(entry.modified, "") << entry.path;
}

// "path|method|block" per entry of the archive's technical listing, sorted: how its data was packed.
std::vector<std::string> packing(const fs::path& archive) {
  const program_output listing = run_7zz({"l", "-slt", "--", path_text(archive)});
  EXPECT_EQ(listing.status, 0) << listing.out << listing.err;
  std::vector<std::string> lines;
  std::string path, method;
  std::istringstream stream(listing.out.substr(std::min(listing.out.find("\n----------\n"), listing.out.size())));
  for (std::string line; std::getline(stream, line);) {
    if (line.rfind("Path = ", 0) == 0) path = line.substr(7);
    if (line.rfind("Method = ", 0) == 0) method = line.substr(9);
    if (line.rfind("Block = ", 0) == 0) lines.push_back(path + "|" + method + "|" + line.substr(8));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(Fidelity, AnArchiveWithoutTimesKeepsTheSearchsPackingWhenItsFoldersAreAdded) {
  REQUIRE_ARCHIVER();
  temp_folder sources, work;
  write_file(sources / "top.txt", "a file beside the folder, packed in one block with the other\n");
  write_file(sources / "d/inner.txt", "a file in the folder, already in the result before the folder\n");
  make_archive(work / "timed.7z", sources.path(), {"top.txt", "d"});
  make_archive(work / "untimed.7z", sources.path(), {"top.txt", "d"}, {"-mtm=off"});
  const program_output result = run_quillmark({"/fast", "/j2", "timed", "untimed"}, work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  // Adding the folder must not pack its file a second time, with 7-Zip's own method, because
  // the archive has no time to compare it by.
  const std::vector<std::string> timed = packing(work / "timed (qlmk final best).7z");
  ASSERT_EQ(timed.size(), 3u);
  EXPECT_EQ(packing(work / "untimed (qlmk final best).7z"), timed);
  EXPECT_EQ(described(work / "untimed (qlmk final best).7z"), described(work / "untimed.7z"));
}

TEST(Fidelity, AZipATarAndAFolderKeepTheirModes) {
  REQUIRE_ARCHIVER();
  temp_folder work;
  const fs::path tree = work / "tree";
  const auto entries = make_modes_tree(tree);
  make_archive(work / "modes.zip", tree, entries, {"-tzip"});
  make_archive(work / "modes.tar", tree, entries, {"-ttar"});
  make_archive(work / "reference.7z", tree, entries);
  const program_output result = run_quillmark({"/fast", "/j2", "modes.zip", "modes.tar", "tree/"}, work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out.find("Warning"), std::string::npos) << result.out;
  // A zip made on Unix has no Windows letters for its files, and none but "D" for a read-only
  // folder: not what 7-Zip makes of the mode here.
  EXPECT_NE(result.out.find("Not kept: the Windows attributes of 7 entries"), std::string::npos) << result.out;
  EXPECT_EQ(described(work / "modes.zip (qlmk final best).7z", false), described(work / "reference.7z", false));
  EXPECT_EQ(described(work / "modes.tar (qlmk final best).7z", false), described(work / "reference.7z", false));
  EXPECT_EQ(described(work / "tree (folder) (qlmk final best).7z"), described(work / "reference.7z"));
  open_again(tree);
}

// A zip as 7-Zip for Windows makes it: each entry's host FAT, its Windows attributes alone.
void make_windows_zip(const fs::path& zip, const fs::path& folder, const std::vector<std::string>& entries,
                      const std::map<std::string, std::uint32_t>& attributes) {
  make_archive(zip, folder, entries, {"-tzip"});
  std::string bytes = read_text(zip);
  const auto number = [&](std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    const std::string name = bytes.substr(at + 46, number(at + 28, 2));
    bytes[at + 5] = 0;  // made by: FAT
    const std::uint32_t value = attributes.at(name);
    for (int i = 0; i < 4; ++i) bytes[at + 38 + i] = static_cast<char>(value >> (8 * i) & 0xFF);
  }
  std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(Fidelity, WindowsAttributesGainNoUnixModes) {
  REQUIRE_ARCHIVER();
  temp_folder work;
  write_file(work / "tree/hidden/inside.txt", "in a hidden folder\n");
  write_file(work / "tree/system.txt", "a system file\n");
  write_file(work / "tree/plain.txt", "archive bit alone\n");
  fs::create_directory(work / "tree/rodir");
  make_windows_zip(work / "win.zip", work / "tree", {"hidden", "system.txt", "plain.txt", "rodir"},
                   {{"hidden/", 0x12}, {"hidden/inside.txt", 0x20}, {"system.txt", 0x24}, {"plain.txt", 0x20},
                    {"rodir/", 0x11}});
  const auto input = list_archive(work / "win.zip");
  ASSERT_EQ(input.size(), 5u);
  for (const auto& entry : input) EXPECT_FALSE(entry.mode) << entry.path << " " << entry.attributes;
  const program_output result = run_quillmark({"/fast", "/j2", "win.zip"}, work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out.find("Warning"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Not kept: the Windows attributes of 5 entries: 7-Zip cannot set them on this system, "
                            "and the result stores none.\n"),
            std::string::npos)
      << result.out;
  // The same entries of the same types, and no mode the input did not hold.
  const auto rebuilt = list_archive(work / "win.zip (qlmk final best).7z");
  ASSERT_EQ(rebuilt.size(), input.size());
  std::map<std::string, bool> folders;
  for (const auto& entry : input) folders[entry.path] = entry.folder;
  for (const auto& entry : rebuilt) {
    ASSERT_TRUE(folders.count(entry.path)) << entry.path;
    EXPECT_EQ(entry.folder, folders[entry.path]) << entry.path;
    EXPECT_EQ(entry.attributes, "") << entry.path;
    EXPECT_FALSE(entry.mode) << entry.path;
  }
}

// A 7z archive as 7-Zip for Windows makes it: letters alone, among them those no Unix file
// has (hidden, system, not content-indexed, normal), and a read-only and a hidden folder.
TEST(Fidelity, A7zMadeOnWindowsIsRebuiltWithoutAttributesAndSaysSoFirst) {
  REQUIRE_ARCHIVER();
  temp_folder work;
  write_file(work / "tree/hidden/inside.txt", "in a hidden folder\n");
  write_file(work / "tree/system.txt", "a system file\n");
  write_file(work / "tree/unindexed.txt", "not content-indexed\n");
  write_file(work / "tree/normal.txt", "no attribute at all\n");
  fs::create_directory(work / "tree/rodir");
  make_windows_archive(work / "win.7z", work / "tree", {"hidden", "system.txt", "unindexed.txt", "normal.txt", "rodir"},
                       {{"hidden", 0x12}, {"hidden/inside.txt", 0x20}, {"system.txt", 0x24}, {"unindexed.txt", 0x2020},
                        {"normal.txt", 0x80}, {"rodir", 0x11}});
  const auto input = list_archive(work / "win.7z");
  std::map<std::string, std::string> letters;
  for (const auto& entry : input) letters[entry.path] = entry.attributes;
  ASSERT_EQ(letters, (std::map<std::string, std::string>{{"hidden", "HD"}, {"hidden/inside.txt", "A"},
                                                         {"normal.txt", "N"}, {"rodir", "RD"},
                                                         {"system.txt", "SA"}, {"unindexed.txt", "AI"}}));
  const program_output result = run_quillmark({"/fast", "/j2", "win"}, work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out.find("Warning"), std::string::npos) << result.out;
  const std::size_t named = result.out.find(
      "Not kept: the Windows attributes of 6 entries: 7-Zip cannot set them on this system, and the result stores "
      "none.\n");
  ASSERT_NE(named, std::string::npos) << result.out;
  EXPECT_LT(named, result.out.find("[1/"));
  // Every entry with its type, size, CRC and time, and no attribute made up from a mode.
  const auto rebuilt = list_archive(work / "win (qlmk final best).7z");
  ASSERT_EQ(rebuilt.size(), input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto& wanted = input[i];
    const auto found = std::find_if(rebuilt.begin(), rebuilt.end(), [&](const listing_entry& e) { return e.path == wanted.path; });
    ASSERT_NE(found, rebuilt.end()) << wanted.path;
    EXPECT_EQ(found->folder, wanted.folder) << wanted.path;
    EXPECT_EQ(found->size, wanted.size) << wanted.path;
    EXPECT_EQ(found->crc, wanted.crc) << wanted.path;
    EXPECT_EQ(found->modified, wanted.modified) << wanted.path;
    EXPECT_EQ(found->attributes, "") << wanted.path;
  }
  EXPECT_EQ(folder_names(work.path()), (std::vector<std::string>{"tree", "win (qlmk final best).7z", "win.7z"}));
}

}  // namespace fidelity_e2e
}  // namespace
}  // namespace qm
