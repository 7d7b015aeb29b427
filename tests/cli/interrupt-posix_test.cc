// Ctrl-C or SIGTERM during an archiver run stops everything and leaves nothing behind.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "archiver/archive_paths.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

extern char** environ;

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

bool process_alive(pid_t pid) { return kill(pid, 0) == 0; }

TEST(Interrupt, StopsTheArchiverRemovesScratchAndKeepsEarlierResults) {
  REQUIRE_ARCHIVER();
  temp_folder work, sources;
  write_file(sources / "d/a.txt", "some text\n");
  make_archive(work / "in.7z", sources.path(), {"d"});
  write_file(work / "in (qlmk final best).7z", "an earlier result");
  const std::string input_checksum = file_checksum(work / "in.7z");
  // An archiver that lists and extracts for real but hangs when asked to add anything.
  const fs::path pid_file = work / "archiver.pid";
  const fs::path slow = sources / "slow-archiver";
  write_file(slow, "#!/bin/sh\ncase \"$1\" in a) echo $$ > '" + path_text(pid_file) + "'; exec sleep 60;; esac\nexec " +
                       test_archiver() + " \"$@\"\n");
  fs::permissions(slow, fs::perms::owner_all);

  const std::string program = QUILLMARK_BINARY;
  const std::string archiver_switch = "/l" + path_text(slow);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(archiver_switch.c_str()),
                             const_cast<char*>("in"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, work.path().c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  pid_t archiver = 0;
  for (int i = 0; i < 200 && archiver == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string text = read_file(pid_file);
    if (!text.empty() && text.back() == '\n') archiver = std::stoi(text);
  }
  ASSERT_NE(archiver, 0) << "the archiver never started adding";
  ASSERT_TRUE(process_alive(archiver));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_FALSE(process_alive(archiver));
  fs::remove(pid_file);
  EXPECT_EQ(folder_names(work.path()), (std::vector<std::string>{"in (qlmk final best).7z", "in.7z"}));
  EXPECT_EQ(read_file(work / "in (qlmk final best).7z"), "an earlier result");
  EXPECT_EQ(file_checksum(work / "in.7z"), input_checksum);
}

}  // namespace
}  // namespace qm
