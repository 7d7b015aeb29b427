/*
 * Routes console control events to terminate_all_processes.
 */
#include <windows.h>

#include "platform/interrupt.h"
#include "platform/subprocess.h"

namespace qm {
namespace {

BOOL WINAPI on_console_control(DWORD) {
  terminate_all_processes();
  // TRUE marks the event handled; for Ctrl-C the default handler would end the process before it
  // cleans up.
  return TRUE;
}

}  // namespace

void install_interrupt_handler() { SetConsoleCtrlHandler(on_console_control, TRUE); }

}  // namespace qm
