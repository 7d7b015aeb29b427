#include "platform/subprocess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "helpers/temp_folder.h"

namespace qm {
namespace {

run_result run_collecting(const run_request& request, std::string& out) {
  return run_process(request, [&](std::string_view piece) { out.append(piece); });
}

TEST(ProcessRunner, PassesArgumentsUnchangedWithoutAShell) {
  std::string out;
  const std::vector<std::string> args = {"%s\\n", "a b", "$(echo hi)", "`id`", "*", "-x", "", "é;&|"};
  const run_result result = run_collecting({"printf", args, {}, {}}, out);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(out, "a b\n$(echo hi)\n`id`\n*\n-x\n\né;&|\n");
}

TEST(ProcessRunner, ReadsNothingFromStandardInputAndCapturesErrors) {
  std::string out;
  // cat with no arguments reads standard input: it must end at once with nothing.
  EXPECT_EQ(run_collecting({"cat", {}, {}, {}}, out).exit_status, 0);
  EXPECT_EQ(out, "");
  const run_result failed = run_collecting({"sh", {"-c", "echo oops >&2; echo fine; exit 3"}, {}, {}}, out);
  EXPECT_EQ(failed.exit_status, 3);
  EXPECT_EQ(failed.error_text, "oops\n");
  EXPECT_EQ(out, "fine\n");
  // A run killed by a signal says so, after whatever it wrote.
  const run_result killed = run_collecting({"sh", {"-c", "echo half done >&2; kill -9 $$"}, {}, {}}, out);
  EXPECT_EQ(killed.exit_status, 128 + 9);
  EXPECT_EQ(killed.error_text, "half done\nkilled by signal 9 (Killed)");
}

// What a run cost is the child's own processor time: more than nothing for a child that
// computes, and never more than the run lasted (it has one thread).
TEST(ProcessRunner, MeasuresTheProcessorTimeOfTheChild) {
  std::string out;
  const auto started = std::chrono::steady_clock::now();
  const run_result busy =
      run_collecting({"sh", {"-c", "i=0; while [ $i -lt 50000 ]; do i=$((i+1)); done; echo $i"}, {}, {}}, out);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(busy.exit_status, 0);
  EXPECT_EQ(out, "50000\n");
  EXPECT_GT(busy.cpu_seconds, 0.0);
  EXPECT_LE(busy.cpu_seconds, wall + 0.01);
}

TEST(ProcessRunner, RunsInTheWorkingFolderAndReportsAMissingProgram) {
  testing::temp_folder folder;
  std::string out;
  EXPECT_EQ(run_collecting({"pwd", {}, folder.path(), {}}, out).exit_status, 0);
  EXPECT_EQ(out, std::filesystem::canonical(folder.path()).string() + "\n");
  // A relative program path is taken from the current folder, not from the working folder.
  out.clear();
  const std::filesystem::path relative = std::filesystem::relative("/bin/echo");
  EXPECT_EQ(run_collecting({relative.string(), {"hi"}, folder.path(), {}}, out).exit_status, 0);
  EXPECT_EQ(out, "hi\n");
  const run_result missing = run_collecting({"/no/such/program", {}, {}, {}}, out);
  EXPECT_FALSE(missing.succeeded());
  EXPECT_NE(missing.exit_status, 0);
  // A program named without a folder comes from PATH alone, never from the working folder,
  // which may hold what an archive brought.
  const std::filesystem::path planted = folder.path() / "qlmk-planted-program";
  testing::write_file(planted, "#!/bin/sh\necho planted\n");
  std::filesystem::permissions(planted, std::filesystem::perms::owner_all);
  out.clear();
  const run_result not_on_path = run_collecting({"qlmk-planted-program", {}, folder.path(), {}}, out);
  EXPECT_EQ(not_on_path.exit_status, -1);
  EXPECT_EQ(out, "");
  EXPECT_NE(not_on_path.error_text.find("cannot start qlmk-planted-program: No such file or directory"),
            std::string::npos)
      << not_on_path.error_text;
}

// A run ends with the program that started it, even when the program is killed with
// SIGKILL and can clean nothing up. A forked copy of this test plays the program: its run
// holds the write end of a pipe, which reads its end only when every holder has ended.
TEST(ProcessRunner, ARunEndsWhenTheProgramIsKilled) {
  int held[2];
  int started[2];
  ASSERT_EQ(pipe(held), 0);  // inherited by the run
  ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    close(held[0]);
    close(started[0]);
    run_process({"sh", {"-c", "echo up; exec sleep 600"}, {}, {}},
                [&](std::string_view) { [[maybe_unused]] const ssize_t written = write(started[1], "u", 1); });
    _exit(0);
  }
  close(held[1]);
  close(started[1]);
  char up = 0;
  ASSERT_EQ(read(started[0], &up, 1), 1) << "the run did not start";
  close(started[0]);
  kill(program, SIGKILL);
  int status = 0;
  waitpid(program, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  // With the program gone, the run must go too: its end of the pipe closes. A run left as
  // an orphan would hold it for ten minutes.
  pollfd end{held[0], POLLIN, 0};
  ASSERT_EQ(poll(&end, 1, 60000), 1) << "the run outlived the program by a minute";
  char rest = 0;
  EXPECT_EQ(read(held[0], &rest, 1), 0);
  close(held[0]);
}

}  // namespace
}  // namespace qm
