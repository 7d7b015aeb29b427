#include <windows.h>

#include <cstdlib>
#include <vector>

#include "platform/wide_text.h"
#include "platform/process_identity.h"

namespace qm {
namespace {

constexpr std::uint64_t ticks_per_second = 10000000;  // FILETIME counts 100 ns
// The boot time is computed from two clocks read one after the other, and the wall clock
// may be set between two runs: boots closer than this are taken for the same one.
constexpr std::uint64_t boot_tolerance_seconds = 120;

std::uint64_t file_time_value(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// When the machine started, in seconds since 1601.
std::uint64_t boot_seconds() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return file_time_value(now) / ticks_per_second - GetTickCount64() / 1000;
}

std::uint64_t creation_time(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return file_time_value(created);
}

}  // namespace

std::string this_host_name() {
  std::vector<wchar_t> name(MAX_COMPUTERNAME_LENGTH + 1);
  DWORD length = static_cast<DWORD>(name.size());
  if (!GetComputerNameW(name.data(), &length)) return {};
  return utf8_from_wide(std::wstring(name.data(), length));
}

process_instance this_process() {
  process_instance self;
  self.id = GetCurrentProcessId();
  self.started = creation_time(GetCurrentProcess());
  self.boot = std::to_string(boot_seconds());
  return self;
}

bool process_running(const process_instance& process) {
  if (process.id == 0 || process.id > MAXDWORD) return false;
  if (!process.boot.empty()) {
    char* end = nullptr;
    const std::uint64_t recorded = std::strtoull(process.boot.c_str(), &end, 10);
    const std::uint64_t now = boot_seconds();
    const std::uint64_t apart = recorded > now ? recorded - now : now - recorded;
    if (end != process.boot.c_str() && *end == '\0' && apart > boot_tolerance_seconds) return false;
  }
  HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process.id));
  if (handle == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  bool running = WaitForSingleObject(handle, 0) == WAIT_TIMEOUT;
  if (running && process.started != 0) {
    const std::uint64_t started = creation_time(handle);
    running = started == 0 || started == process.started;  // another process under a reused id
  }
  CloseHandle(handle);
  return running;
}

}  // namespace qm
