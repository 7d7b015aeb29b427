#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

#include "base/archive_paths.h"
#include "platform/subprocess.h"
#include "platform/wide_text.h"
#include "platform/windows_command_line.h"

namespace qm {
namespace {

// The only process-wide state: the children that an interrupt must stop. The mutex also
// serialises process creation, so that no child inherits the pipe ends meant for another.
std::mutex children_mutex;
std::set<HANDLE> live_children;
std::atomic<bool> stop_everything{false};

class handle_owner {
 public:
  handle_owner() = default;
  explicit handle_owner(HANDLE handle) : handle_(handle) {}
  handle_owner(const handle_owner&) = delete;
  handle_owner& operator=(const handle_owner&) = delete;
  ~handle_owner() { reset(); }
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (valid()) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

std::string system_error_text(const std::string& what, DWORD error) {
  wchar_t* message = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text = what + ": ";
  if (length > 0 && message != nullptr) {
    std::wstring_view view(message, length);
    while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' ')) {
      view.remove_suffix(1);
    }
    text += utf8_from_wide(view);
  } else {
    text += "system error " + std::to_string(error);
  }
  if (message != nullptr) LocalFree(message);
  return text;
}

// Reads a pipe until the writing side is gone, handing each piece on.
template <typename Sink>
void drain(HANDLE pipe, Sink&& sink) {
  std::string buffer(4096, '\0');
  DWORD got = 0;
  while (ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) {
    sink(std::string_view(buffer.data(), got));
  }
}

struct child_ends {
  handle_owner input;  // the null device
  handle_owner output;
  handle_owner error;
};

// The job every run is started in: when the program ends, however it ends, the system
// closes the job's last handle and ends every process in it, so that no run outlives the
// program. Never closed by hand, never inherited. Null when the system refuses a job
// (the runs then end with the program only when it ends by itself).
HANDLE kill_on_close_job() {
  static const HANDLE job = [] {
    HANDLE made = CreateJobObjectW(nullptr, nullptr);
    if (made == nullptr) return HANDLE{nullptr};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(made);
      return HANDLE{nullptr};
    }
    return made;
  }();
  return job;
}

// Starts the child with its three standard handles; returns its process handle, or
// nothing with `error` set. Called with children_mutex held.
HANDLE start_child(const run_request& request, child_ends& ends, std::string& error) {
  for (HANDLE handle : {ends.input.get(), ends.output.get(), ends.error.get()}) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ends.input.get();
  startup.hStdOutput = ends.output.get();
  startup.hStdError = ends.error.get();

  std::wstring command_line = wide_from_utf8(windows_command_line(request.program, request.args));
  const std::wstring working_dir = request.working_dir.empty() ? std::wstring() : request.working_dir.wstring();
  PROCESS_INFORMATION process{};
  // Suspended until it is in the job, so that nothing it starts escapes the job.
  const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                      working_dir.empty() ? nullptr : working_dir.c_str(), &startup, &process);
  const DWORD start_error = GetLastError();
  // Our copies of the child's ends must go, or the pipes never report their end.
  ends.input.reset();
  ends.output.reset();
  ends.error.reset();
  if (!started) {
    error = system_error_text("cannot start " + request.program, start_error);
    return nullptr;
  }
  if (const HANDLE job = kill_on_close_job(); job != nullptr) AssignProcessToJobObject(job, process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  return process.hProcess;
}

// What an ended process cost: its user and kernel time (0 when the system does not say).
double cpu_seconds(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  const auto seconds = [](const FILETIME& time) {  // in units of 100 ns
    const ULONGLONG ticks = (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<double>(ticks) / 1e7;
  };
  return seconds(user) + seconds(kernel);
}

}  // namespace

run_result run_process(const run_request& request, const output_sink& on_output) {
  run_result result;
  if (stop_everything) {
    result.interrupted = true;
    return result;
  }
  handle_owner output_read, error_read;
  child_ends ends;
  if (!CreatePipe(output_read.out(), ends.output.out(), nullptr, 0) ||
      !CreatePipe(error_read.out(), ends.error.out(), nullptr, 0)) {
    result.error_text = system_error_text("cannot create a pipe", GetLastError());
    return result;
  }
  // No archiver run may ever wait for input, such as a password prompt.
  *ends.input.out() = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!ends.input.valid()) {
    result.error_text = system_error_text("cannot open the null device", GetLastError());
    return result;
  }

  handle_owner process;
  {
    std::lock_guard lock(children_mutex);
    if (stop_everything) {
      result.interrupted = true;
      return result;
    }
    *process.out() = start_child(request, ends, result.error_text);
    if (!process.valid()) return result;
    live_children.insert(process.get());
  }

  // A time budget's end: a run still going then is ended, not awaited.
  std::atomic<bool> out_of_time{false};
  std::thread watchdog;
  if (request.stop_at) {
    watchdog = std::thread([&] {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*request.stop_at - std::chrono::steady_clock::now());
      const auto wait = static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 0x7fffffff));
      if (WaitForSingleObject(process.get(), wait) == WAIT_TIMEOUT) {
        out_of_time = true;
        TerminateProcess(process.get(), 1);
      }
    });
  }

  // Standard error is read beside standard output, so that neither pipe can fill up
  // and stall the child while we wait on the other.
  std::string error_text;
  std::thread error_reader([&] { drain(error_read.get(), [&](std::string_view piece) { error_text.append(piece); }); });
  std::exception_ptr sink_failure;
  try {
    drain(output_read.get(), [&](std::string_view piece) {
      if (on_output) on_output(piece);
    });
  } catch (...) {
    // The child must not outlive the run, and the reader thread must end before we leave.
    sink_failure = std::current_exception();
    TerminateProcess(process.get(), 1);
  }
  error_reader.join();
  result.error_text = std::move(error_text);

  WaitForSingleObject(process.get(), INFINITE);
  if (watchdog.joinable()) watchdog.join();
  result.out_of_time = out_of_time;
  DWORD exit_code = 0;
  if (GetExitCodeProcess(process.get(), &exit_code)) result.exit_status = static_cast<int>(exit_code);
  result.cpu_seconds = cpu_seconds(process.get());
  {
    std::lock_guard lock(children_mutex);
    live_children.erase(process.get());
  }
  if (sink_failure) std::rethrow_exception(sink_failure);
  if (stop_everything) result.interrupted = true;
  return result;
}

void terminate_all_processes() {
  std::lock_guard lock(children_mutex);
  stop_everything = true;
  for (HANDLE process : live_children) TerminateProcess(process, 1);
}

bool interrupt_requested() { return stop_everything; }

}  // namespace qm
