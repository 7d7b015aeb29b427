// Ctrl-C or SIGTERM during an archiver run stops everything and leaves nothing behind.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/archive_paths.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

// Starts the built program as a child process, sends it SIGTERM while a run is under way, and
// checks its exit status, its helper process and the files left. In both tests a shell script
// takes the place of a helper and writes its process id to a file. The test polls that file, so
// the signal goes out only once the helper runs, and waitpid comes before the checks on what
// remains.
extern char** environ;

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

// Signal 0 delivers nothing and only tests whether the process can be signalled. An ended process
// that nobody has waited for still counts as alive.
bool process_alive(pid_t pid) { return kill(pid, 0) == 0; }

// Starts the program in `folder` with `args`, its output to the null device.
pid_t start_program(const fs::path& folder, const std::vector<std::string>& args) {
  const std::string program = QUILLMARK_BINARY;
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : 0;
}

// The pid a script writes into `file` once it gets there, or 0 if it has not after `tries`
// pauses of 50 ms.
pid_t pid_written_to(const fs::path& file, int tries) {
  for (int i = 0; i < tries; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string text = read_file(file);
    if (!text.empty() && text.back() == '\n') return std::stoi(text);
  }
  return 0;
}

TEST(Interrupt, StopsTheArchiverRemovesScratchAndKeepsEarlierResults) {
  REQUIRE_ARCHIVER();
  temp_folder work, sources;
  write_file(sources / "d/a.txt", "some text\n");
  make_archive(work / "in.7z", sources.path(), {"d"});
  // An earlier result: the input itself holds the input's files.
  fs::copy_file(work / "in.7z", work / "in (qlmk final best).7z");
  const std::string input_checksum = file_checksum(work / "in.7z");
  // An archiver that lists and extracts for real but hangs when asked to add anything.
  const fs::path pid_file = work / "archiver.pid";
  const fs::path slow = sources / "slow-archiver";
  write_file(slow, "#!/bin/sh\ncase \"$1\" in a) echo $$ > '" + path_text(pid_file) + "'; exec sleep 60;; esac\nexec " +
                       test_archiver() + " \"$@\"\n");
  fs::permissions(slow, fs::perms::owner_all);

  const pid_t pid = start_program(work.path(), {"/l" + path_text(slow), "in"});
  ASSERT_NE(pid, 0);

  const pid_t archiver = pid_written_to(pid_file, 200);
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
  EXPECT_EQ(file_checksum(work / "in (qlmk final best).7z"), input_checksum);
  EXPECT_EQ(file_checksum(work / "in.7z"), input_checksum);
}

TEST(Interrupt, EndsARunWhoseOutputSomethingElseHoldsOpen) {
  REQUIRE_ARCHIVER();
  temp_folder work, sources;
  write_file(sources / "a.txt", "some text\n");
  make_archive(work / "in.7z", sources.path(), {"a.txt"});
  // A wrapper that, asked to add, leaves a process of its own behind holding its output.
  const fs::path held_file = work / "holder.pid";
  const fs::path wrapper = sources / "wrapper";
  write_file(wrapper, "#!/bin/sh\ncase \"$1\" in a) sleep 120 & echo $! > '" + path_text(held_file) +
                          "'; wait; exit 0;; esac\nexec " + test_archiver() + " \"$@\"\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  const pid_t pid = start_program(work.path(), {"/l" + path_text(wrapper), "/fast", "in"});
  ASSERT_NE(pid, 0);
  const pid_t holder = pid_written_to(held_file, 400);
  ASSERT_NE(holder, 0) << "the wrapper never started adding";
  kill(pid, SIGTERM);
  // One signal must do: the program ends although the holder keeps the run's output open.
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 1200 && ended == 0; ++i) {
    ended = waitpid(pid, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  kill(holder, SIGKILL);
  ASSERT_NE(ended, 0) << "the program did not end after one SIGTERM";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  fs::remove(held_file);
  fs::remove(work / "in (qlmk records).jsonl");
  EXPECT_EQ(folder_names(work.path()), std::vector<std::string>{"in.7z"});
}

// Under /cluster a job step is ended by its launcher: srun is asked to stop (SIGINT, which
// with --quit-on-interrupt cancels the step) rather than killed, which would leave the step
// running on its node. A stand-in srun in a pretend allocation notes the signal it gets.
TEST(Interrupt, AsksTheJobStepLauncherToStop) {
  REQUIRE_ARCHIVER();
  temp_folder work, sources, tools;
  write_file(sources / "a.txt", std::string(4000, 'a') + "\n");
  make_archive(work / "in.7z", sources.path(), {"a.txt"});
  const fs::path pid_file = tools / "srun.pid";
  const fs::path signal_file = tools / "srun.signal";
  // The trap is set before the id is written, so a signal sent after the test reads it is caught.
  // The sleep runs in the background because a shell delays a trap until its foreground command
  // ends, while wait is interrupted at once.
  write_file(tools / "srun", "#!/bin/sh\ntrap 'echo INT > \"" + path_text(signal_file) +
                                  "\"; kill $child; exit 130' INT\necho $$ > '" + path_text(pid_file) +
                                  "'\nsleep 60 &\nchild=$!\nwait $child\n");
  fs::permissions(tools / "srun", fs::perms::owner_all);

  const std::string program = QUILLMARK_BINARY;
  std::vector<std::string> arguments = {program, "/cluster:0", "/l" + test_archiver(), "in"};
  std::vector<std::string> environment = {"SLURM_JOB_ID=4242", "SLURM_NTASKS=2",
                                          "PATH=" + path_text(tools.path()) + ":" + std::getenv("PATH")};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // Inherited values are dropped so that neither a second PATH nor a real allocation competes
    // with the entries above.
    if (text.rfind("PATH=", 0) != 0 && text.rfind("SLURM_", 0) != 0) environment.push_back(text);
  }
  std::vector<char*> argv, envp;
  // Pointers are taken only when both vectors are complete, as growth could move the strings.
  for (auto& text : arguments) argv.push_back(text.data());
  for (auto& text : environment) envp.push_back(text.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, work.path().c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  pid_t launcher = 0;
  for (int i = 0; i < 200 && launcher == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string text = read_file(pid_file);
    if (!text.empty() && text.back() == '\n') launcher = std::stoi(text);
  }
  ASSERT_NE(launcher, 0) << "no run was sent as a job step";
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  // The script traps INT alone, so being ended by another signal would leave this file unwritten.
  EXPECT_EQ(read_file(signal_file), "INT\n");
  EXPECT_FALSE(process_alive(launcher));
  EXPECT_EQ(folder_names(work.path()), (std::vector<std::string>{"in.7z"}));
}

}  // namespace
}  // namespace qm
