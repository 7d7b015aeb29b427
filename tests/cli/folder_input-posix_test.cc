// A pipe in a folder is skipped with a warning and never opened, so nothing blocks on it;
// a file that changes during the run makes that folder fail. A folder is named by its real
// path, however the argument spells it: nothing is written into it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/archive_paths.h"
#include "base/errors.h"
#include "pipeline/inputs/input.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

TEST(FolderInput, APipeIsSkippedWithAWarning) {
  REQUIRE_ARCHIVER();
  temp_folder work;
  write_file(work / "photos/sub/a.txt", "content\n");
  ASSERT_EQ(mkfifo(path_text(work / "photos/sub/pipe").c_str(), 0644), 0);
  const program_output result =
      run_quillmark({"/j2", "/nobcj2", "/nodelta", "/noexeppm", "/nodeflate", "photos"}, work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("Warning: \"sub/pipe\" is a device, pipe or socket; it is skipped"), std::string::npos)
      << result.out;
  EXPECT_EQ(content_summary(work / "photos (folder) (qlmk final best).7z").size(), 2u);  // sub/ and sub/a.txt
  EXPECT_TRUE(fs::is_fifo(work / "photos/sub/pipe"));
}

// Every spelling of one folder gives the same names, all beside the folder, none inside it.
TEST(FolderInput, EverySpellingOfAFolderWritesBesideItUnderItsOwnName) {
  temp_folder work;
  const fs::path root = fs::canonical(work.path());
  fs::create_directories(root / "t/sub");
  fs::create_directory_symlink(root / "t", root / "link");
  for (const std::string& spelling :
       {path_text(root / "t"), path_text(root / "t") + "/", path_text(root / "t/."), path_text(root / "t/sub/.."),
        path_text(root / "t/sub") + "/../.", path_text(root / "link"), path_text(root / "link/")}) {
    SCOPED_TRACE(spelling);
    const archive_paths paths = input_paths({input_kind::folder, spelling});
    EXPECT_EQ(paths.work_folder, root / "t");
    EXPECT_EQ(paths.final_archive(), root / "t (folder) (qlmk final best).7z");
    EXPECT_EQ(paths.scratch_folder, root / "t (folder)~");
    EXPECT_EQ(paths.records_file(), root / "t (folder) (qlmk records).jsonl");
    EXPECT_NO_THROW(check_output_folder(paths, run_settings{}));
  }
  // The root has no folder beside it: every name would land inside what is searched.
  const archive_paths root_paths = input_paths({input_kind::folder, "/."});
  EXPECT_THROW(check_output_folder(root_paths, run_settings{}), archive_error);
}

TEST(FolderInput, TheCurrentFolderNamedDotIsRebuiltBesideItAndNothingIsWrittenIntoIt) {
  REQUIRE_ARCHIVER();
  temp_folder work;
  write_file(work / "t/a.txt", std::string(400, 'a') + "\n");
  write_file(work / "t/sub/b.txt", "b\n");
  const std::vector<std::string> before = tree_summary(work / "t");
  const program_output result = run_quillmark({"/j2", "/fast", "."}, work / "t");
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(tree_summary(work / "t"), before);
  EXPECT_EQ(folder_names(work / "t"), (std::vector<std::string>{"a.txt", "sub"}));
  EXPECT_EQ(folder_names(work.path()), (std::vector<std::string>{"t", "t (folder) (qlmk final best).7z"}));
  EXPECT_EQ(content_summary(work / "t (folder) (qlmk final best).7z").size(), 3u);  // a.txt, sub/, sub/b.txt
}

}  // namespace
}  // namespace qm
