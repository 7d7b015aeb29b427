/*
 * Reads the computer name and process id, and tests through a process handle whether another
 * process still runs.
 */
#include <windows.h>

#include <vector>

#include "archiver/wide_text.h"
#include "cli/process_identity.h"

namespace qm {

std::string this_host_name() {
  std::vector<wchar_t> name(MAX_COMPUTERNAME_LENGTH + 1);
  DWORD length = static_cast<DWORD>(name.size());
  if (!GetComputerNameW(name.data(), &length)) return {};
  return utf8_from_wide(std::wstring(name.data(), length));
}

std::uint64_t this_process_id() { return GetCurrentProcessId(); }

bool process_running(std::uint64_t process_id) {
  if (process_id == 0 || process_id > MAXDWORD) return false;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process_id));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  // A process object becomes signalled when the process ends, so a zero wait that times out means
  // it still runs; an open handle alone proves nothing.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

}  // namespace qm
