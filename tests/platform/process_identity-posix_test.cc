// Telling a live run from one that died: the process id, its start time and the boot.
#include "platform/process_identity.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qm {
namespace {

using namespace std::chrono_literals;

// A child that sends its own identity and then waits to be killed.
class child_process {
 public:
  // If the pipe or the fork fails, pid_ stays at -1, so the destructor has nothing to kill.
  child_process() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const process_instance self = this_process();
      const std::uint64_t values[2] = {self.id, self.started};
      if (write(fds[1], values, sizeof values) != static_cast<ssize_t>(sizeof values)) _exit(1);
      close(fds[1]);
      pause();
      // _exit skips the exit handlers and stream buffers that the fork copied from the test
      // program.
      _exit(0);
    }
    // The parent must give up its write end before reading: if the child dies without writing, the
    // read then meets end of file instead of waiting forever.
    close(fds[1]);
    std::uint64_t values[2] = {0, 0};
    if (pid_ > 0 && read(fds[0], values, sizeof values) == static_cast<ssize_t>(sizeof values)) {
      // The boot is not sent through the pipe, since parent and child run under the same one.
      instance_ = {values[0], values[1], this_process().boot};
    }
    close(fds[0]);
  }
  ~child_process() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    reap();
  }
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  const process_instance& instance() const { return instance_; }
  // Killed but not reaped: a zombie until reap().
  void kill_only() { kill(pid_, SIGKILL); }
  // waitpid blocks until the child has ended, so a kill must come first. Clearing pid_ keeps the
  // destructor from signalling an id the system may have given to another process.
  void reap() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = -1;
  process_instance instance_;
};

TEST(ProcessIdentity, ThisProcessRunsWithItsStartTimeAndBoot) {
  const process_instance self = this_process();
  EXPECT_EQ(self.id, static_cast<std::uint64_t>(getpid()));
  EXPECT_NE(self.started, 0u);
  EXPECT_FALSE(self.boot.empty());
  EXPECT_TRUE(process_running(self));
  EXPECT_FALSE(this_host_name().empty());
}

// A start time of 0 or an empty boot in a marker counts as unknown and is not compared; a value
// that is present must match. An id of 0 never counts as running.
TEST(ProcessIdentity, TheSameIdUnderAnotherStartTimeOrBootIsAnotherProcess) {
  const process_instance self = this_process();
  struct row {
    const char* what;
    process_instance marker;
    bool running;
  };
  const row rows[] = {
      {"this very process", self, true},
      {"an older marker: the id alone", {self.id, 0, {}}, true},
      {"the id with its start time, no boot", {self.id, self.started, {}}, true},
      {"another start time: the id was reused", {self.id, self.started + 1, self.boot}, false},
      {"another boot: the machine restarted", {self.id, self.started, "00000000-0000-0000-0000-000000000000"}, false},
      {"no process id", {0, self.started, self.boot}, false},
  };
  for (const row& r : rows) EXPECT_EQ(process_running(r.marker), r.running) << r.what;
}

TEST(ProcessIdentity, AKilledProcessHasEndedEvenBeforeItIsReaped) {
  child_process child;
  // An id of 0 means the child never reported itself. The test must stop here, because kill_only()
  // with a pid_ of -1 would signal far more than one process.
  ASSERT_NE(child.instance().id, 0u);
  ASSERT_NE(child.instance().started, 0u);
  EXPECT_TRUE(process_running(child.instance()));
  child.kill_only();
  bool ended = false;
  // The signal takes effect some time after kill returns, so this polls for up to 500 times 10 ms,
  // about five seconds.
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = !process_running(child.instance());
    if (!ended) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(ended);
  // Still a zombie: signalling it succeeds, yet it is not running, by its id alone either.
  EXPECT_EQ(kill(static_cast<pid_t>(child.instance().id), 0), 0);
  EXPECT_FALSE(process_running({child.instance().id, 0, {}}));
  child.reap();
  EXPECT_FALSE(process_running(child.instance()));
}

}  // namespace
}  // namespace qm
