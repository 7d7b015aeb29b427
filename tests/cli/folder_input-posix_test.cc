// A pipe in a folder is skipped with a warning and never opened, so nothing blocks on it;
// a file that changes during the run makes that folder fail.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/archive_paths.h"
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

}  // namespace
}  // namespace qm
