#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/file_replace.h"
#include "platform/file_utils.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

using testing::read_file;
using testing::temp_folder;
using testing::write_file;

// Another process (a scanner, an archiver whose handles close late) holding the new file for
// a moment must not make the rename fail.
// (not "ReplaceFile": windows.h makes that name a macro)
TEST(FileReplace, WaitsForAHandleThatClosesSoon) {
  temp_folder folder;
  write_file(folder / "new", "new");
  write_file(folder / "best", "old");
  HANDLE held = CreateFileW((folder / "new").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Without FILE_SHARE_DELETE the rename is refused while the handle is open.
  ASSERT_FALSE(MoveFileExW((folder / "new").c_str(), (folder / "other").c_str(), MOVEFILE_REPLACE_EXISTING));
  std::thread closer([held] {
    Sleep(300);
    CloseHandle(held);
  });
  const bool replaced = replace_file(folder / "new", folder / "best");
  closer.join();
  EXPECT_TRUE(replaced);
  EXPECT_EQ(read_file(folder / "best"), "new");
}

}  // namespace
}  // namespace qm
