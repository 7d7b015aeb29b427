// "/o#": the results and every work file go to another folder, so that an input on a
// read-only disc or share can be rebuilt. With the real archiver.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "base/archive_paths.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
// Named, not anonymous: the end-to-end files keep helpers under the same names (`quick`,
// `with_quick`, `old_7za`), and a unity build compiles several of them as one.
namespace output_folder_e2e {

namespace fs = std::filesystem;
using namespace qm::testing;

// Few trials per file: no executable filter, no Deflate, Bzip2 or PPMd.
const std::vector<std::string> quick = {"/j2",     "/z2",      "/nobcj2", "/nobcj1", "/noarm64",  "/noarm",
                                        "/noarmt", "/noriscv", "/noia64", "/noppc",  "/nosparc", "/noexeppm",
                                        "/nodeflate", "/nodelta"};

std::vector<std::string> with_quick(std::vector<std::string> args) {
  args.insert(args.begin(), quick.begin(), quick.end());
  return args;
}

// A folder the program cannot write into. As root, which writes through any permission, it
// is a tmpfs remounted read-only; otherwise a folder without write permission. `fill` puts
// the inputs in while it is still writable.
class read_only_folder {
 public:
  read_only_folder(const fs::path& path, const std::function<void(const fs::path&)>& fill) : path_(path) {
    fs::create_directories(path_);
    if (geteuid() == 0) {
      if (mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=16m") != 0) return;
      mounted_ = true;
      fill(path_);
      ready_ = mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
      return;
    }
    fill(path_);
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_exec);
    ready_ = true;
  }
  ~read_only_folder() {
    if (mounted_) {
      umount2(path_.c_str(), MNT_DETACH);
    } else {
      std::error_code error;
      fs::permissions(path_, fs::perms::owner_all, error);
    }
  }
  read_only_folder(const read_only_folder&) = delete;
  read_only_folder& operator=(const read_only_folder&) = delete;

  bool ready() const { return ready_; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  bool mounted_ = false;
  bool ready_ = false;
};

// Every name under a folder with its size: what "nothing written" is checked against.
std::vector<std::string> tree_of(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(path_text(entry.path().lexically_relative(folder)) +
                    (entry.is_regular_file() ? " " + std::to_string(entry.file_size()) : "/"));
  }
  std::sort(names.begin(), names.end());
  return names;
}

class OutputFolderEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_ARCHIVER();
    write_file(sources / "text/notes.txt", "notes on the archive, line after line\nnotes again\n");
    write_file(sources / "data/numbers.bin", std::string(3000, '\x07') + "0123456789");
    fs::create_directories(sources / "empty");
    make_archive(reference.path() / "in.7z", sources.path(), {"text", "data", "empty"});
  }

  // The input archive, and the same files as the folder "tree" (extracted, so with the
  // archive's times), in a read-only folder.
  void fill(const fs::path& folder) const {
    fs::copy_file(reference / "in.7z", folder / "in.7z");
    run_7zz({"x", "-y", "-bso0", "-bsp0", "-o" + path_text(folder / "tree"), "--", path_text(folder / "in.7z")});
  }

  temp_folder sources, reference, outer;
};

TEST_F(OutputFolderEndToEnd, AnInputInAReadOnlyFolderIsRebuiltIntoTheOutputFolder) {
  read_only_folder input(outer / "input", [&](const fs::path& folder) { fill(folder); });
  REQUIRE_TOOL(input.ready(), "cannot make a read-only folder here (as root it needs a tmpfs mount)");
  const std::vector<std::string> before = tree_of(input.path());
  fs::create_directories(outer / "results");

  // A relative /o is taken from the current folder.
  const program_output result = run_quillmark(with_quick({"/o../results", "in", "tree/"}), input.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(folder_names(outer / "results"),
            (std::vector<std::string>{"in (qlmk final best).7z", "tree (folder) (qlmk final best).7z"}))
      << "the results, and no work file left";
  EXPECT_EQ(content_summary(outer / "results/in (qlmk final best).7z"), content_summary(reference / "in.7z"));
  EXPECT_EQ(content_summary(outer / "results/tree (folder) (qlmk final best).7z"), content_summary(reference / "in.7z"));
  EXPECT_EQ(tree_of(input.path()), before) << "nothing written beside the input";
}

TEST_F(OutputFolderEndToEnd, WithoutAWritableFolderNothingStartsAndTheMessageNamesTheSwitch) {
  read_only_folder input(outer / "input", [&](const fs::path& folder) { fill(folder); });
  REQUIRE_TOOL(input.ready(), "cannot make a read-only folder here (as root it needs a tmpfs mount)");
  const std::vector<std::string> before = tree_of(input.path());

  const program_output beside = run_quillmark(with_quick({"in"}), input.path());
  EXPECT_EQ(beside.status, 1);
  EXPECT_NE(beside.err.find("ERROR: in: cannot write beside the input, into \"" + path_text(input.path()) + "\""),
            std::string::npos)
      << beside.err;
  EXPECT_NE(beside.err.find("with /o<folder>"), std::string::npos) << beside.err;
  EXPECT_EQ(beside.out.find("File:"), std::string::npos) << "no search started:\n" << beside.out;
  EXPECT_EQ(tree_of(input.path()), before);

  // An output folder that is missing, or read-only itself, is refused the same way.
  struct row {
    std::string output;
    std::string message;
  };
  for (const auto& [output, message] : {
           row{path_text(outer / "missing"), "the output folder \"" + path_text(outer / "missing") + "\" does not exist"},
           row{path_text(input.path()), "cannot write into the output folder \"" + path_text(input.path()) + "\""},
       }) {
    const program_output refused = run_quillmark(with_quick({"/o" + output, "in"}), input.path());
    EXPECT_EQ(refused.status, 1) << output;
    EXPECT_NE(refused.err.find(message), std::string::npos) << refused.err;
    EXPECT_EQ(tree_of(input.path()), before);
  }
  EXPECT_FALSE(fs::exists(outer / "missing"));
}

// What the run writes into the folder it searches would change that folder under it.
TEST_F(OutputFolderEndToEnd, AnOutputFolderInsideTheFolderBeingRebuiltIsRefused) {
  fill(outer.path());
  fs::create_directories(outer / "tree/results");
  const program_output result = run_quillmark(with_quick({"/otree/results", "tree/"}), outer.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("lies inside the folder being rebuilt"), std::string::npos) << result.err;
  EXPECT_TRUE(fs::is_empty(outer / "tree/results"));
}

// Two inputs of one name from two folders would share every name in one output folder.
TEST_F(OutputFolderEndToEnd, ASecondInputOfTheSameNameDoesNotReplaceTheFirstResult) {
  fs::create_directories(outer / "a");
  fs::create_directories(outer / "b");
  fs::create_directories(outer / "results");
  fs::copy_file(reference / "in.7z", outer / "a/in.7z");
  fs::copy_file(reference / "in.7z", outer / "b/in.7z");
  const program_output result = run_quillmark(with_quick({"/oresults", "a/in", "b/in"}), outer.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("ERROR: b/in: its result \"" + path_text(outer / "results/in (qlmk final best).7z") +
                            "\" would replace the one this run made of \"" + path_text(outer / "a/in.7z") + "\""),
            std::string::npos)
      << result.err;
  EXPECT_EQ(folder_names(outer / "results"), std::vector<std::string>{"in (qlmk final best).7z"});
}

}  // namespace output_folder_e2e
}  // namespace qm
