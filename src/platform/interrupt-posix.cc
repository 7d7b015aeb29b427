#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <thread>

#include "platform/interrupt.h"
#include "platform/subprocess.h"

namespace qm {
namespace {

// Sent to the main thread alone to end a system call it waits in (an open that waits for a
// writer, a write into a pipe nobody reads): installed without SA_RESTART, so the call fails
// with EINTR and the program sees the interrupt and unwinds.
constexpr int wake_signal = SIGUSR1;
// How often the main thread is woken while it has not ended: a wait it enters while it
// unwinds ends too.
constexpr long wake_every_ns = 200000000;

void on_wake(int) {}

}  // namespace

void install_interrupt_handler() {
  // Output into a closed pipe (a pager the user quit) must not kill the program before it
  // has cleaned up; the write simply fails. Archiver runs get the default back.
  signal(SIGPIPE, SIG_IGN);
  struct sigaction wake {};
  wake.sa_handler = on_wake;
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;
  sigaction(wake_signal, &wake, nullptr);
  // Block the signals in every thread; one thread waits for them and stops the children.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const pthread_t main_thread = pthread_self();
  std::thread([signals, main_thread] {
    int received = 0;
    while (sigwait(&signals, &received) != 0) {
    }
    terminate_all_processes();
    pthread_kill(main_thread, wake_signal);
    // Asked again, the program ends at once: a wait no signal can end (a share that hangs)
    // does not hold it, and the children end with it.
    const timespec pause{0, wake_every_ns};
    while (true) {
      if (sigtimedwait(&signals, nullptr, &pause) >= 0) {
        static constexpr char message[] = "\nInterrupted again: ended at once; scratch files may be left.\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
        _exit(130);
      }
      pthread_kill(main_thread, wake_signal);
    }
  }).detach();
}

}  // namespace qm
