#include <windows.h>

#include <atomic>

#include "platform/interrupt.h"
#include "platform/subprocess.h"

namespace qm {
namespace {

// The handler runs on a thread of its own: the main thread may wait in a file operation
// (a pipe, a share that hangs), which only cancelling its I/O ends.
std::atomic<HANDLE> main_thread{nullptr};
std::atomic<int> interrupts{0};

BOOL WINAPI on_console_control(DWORD) {
  if (interrupts.fetch_add(1) > 0) {
    // Asked again: end at once; the job object ends the children with the program.
    ExitProcess(130);
  }
  terminate_all_processes();
  if (const HANDLE thread = main_thread.load()) CancelSynchronousIo(thread);
  return TRUE;
}

}  // namespace

void install_interrupt_handler() {
  HANDLE thread = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0, FALSE,
                      DUPLICATE_SAME_ACCESS)) {
    main_thread = thread;
  }
  SetConsoleCtrlHandler(on_console_control, TRUE);
}

}  // namespace qm
