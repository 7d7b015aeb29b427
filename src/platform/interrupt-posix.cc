#include <pthread.h>
#include <signal.h>

#include <thread>

#include "platform/interrupt.h"
#include "platform/subprocess.h"

namespace qm {

void install_interrupt_handler() {
  // Output into a closed pipe (a pager the user quit) must not kill the program before it
  // has cleaned up; the write simply fails. Archiver runs get the default back.
  signal(SIGPIPE, SIG_IGN);
  // Block the signals in every thread; one thread waits for them and stops the children.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] {
    int received = 0;
    while (sigwait(&signals, &received) == 0) terminate_all_processes();
  }).detach();
}

}  // namespace qm
