#include "platform/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace qm {
namespace {

// The only process-wide state: the children that an interrupt must stop.
std::mutex children_mutex;
std::map<pid_t, bool> live_children;  // by pid: whether it is asked to stop before it is killed
std::atomic<bool> stop_everything{false};

struct pipe_pair {
  int read_end = -1;
  int write_end = -1;
  bool open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end = fds[0];
    write_end = fds[1];
    return true;
  }
  void close_read() {
    if (read_end >= 0) close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
  ~pipe_pair() {
    close_read();
    close_write();
  }
};

std::string errno_text(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// The file a program name without a folder stands for, found on PATH as a shell finds it;
// nothing when none is found (never a file of the run's working folder, which may hold
// what an archive brought).
std::optional<std::string> program_file(const std::string& name) {
  if (name.find('/') != std::string::npos) return std::filesystem::absolute(name).string();
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = folders.find(':');
    const std::string folder(folders.substr(0, colon));
    const std::string file = (folder.empty() ? "." : folder) + "/" + name;
    struct stat status {};
    // Absolute: the child changes to the run's working folder before it starts the program.
    if (stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(file.c_str(), X_OK) == 0) {
      return std::filesystem::absolute(file).string();
    }
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

// In the child: asks for SIGKILL when the program ends, so that no run outlives it (kill -9
// included). A parent that died before that was asked has already left the child to
// another, which getppid shows.
bool end_with_parent(pid_t parent) {
#ifdef __linux__
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
#endif
  return getppid() == parent;
}

// In the child between vfork and exec, which shares the parent's memory: only system calls,
// nothing that allocates or writes what the parent reads. Tells the parent why it could not
// start (errno on `report`), never returns.
[[noreturn]] void become_program(const run_request& request, const char* file, char* const* argv, int out, int err,
                                 int report, pid_t parent) {
  const auto fail = [report] {
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(report, &error, sizeof error);
    _exit(127);
  };
  if (!end_with_parent(parent)) fail();
  // The child must not inherit our blocked or ignored signals.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (const int signal_number : {SIGINT, SIGTERM, SIGPIPE}) sigaction(signal_number, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int null_device = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_device < 0 || dup2(null_device, 0) < 0) fail();
  // dup2 onto the same number would keep close-on-exec.
  for (const auto& [from, to] : {std::pair{out, 1}, std::pair{err, 2}}) {
    if ((from == to ? fcntl(to, F_SETFD, 0) : dup2(from, to)) < 0) fail();
  }
  if (!request.working_dir.empty() && chdir(request.working_dir.c_str()) != 0) fail();
  execve(file, argv, environ);
  fail();
  _exit(127);  // not reached: fail() does not return
}

// Starts the child; returns its pid, or -1 with `error` set.
pid_t spawn_child(const run_request& request, pipe_pair& out, pipe_pair& err, std::string& error) {
  // Everything the child needs is made before the fork: after it, the child may not allocate.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const auto& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // A relative program path means the current folder, also for runs in the work folder.
  const std::optional<std::string> file = program_file(request.program);
  if (!file) {
    error = errno_text(("cannot start " + request.program).c_str(), ENOENT);
    return -1;
  }
  pipe_pair report;  // close-on-exec: it closes unread when the program starts
  if (!report.open()) {
    error = errno_text("cannot create a pipe", errno);
    return -1;
  }
  const pid_t parent = getpid();
  // vfork, not fork: the child neither copies the parent's page tables nor makes every page
  // the parent writes next a copy, which cost more than most runs here. The calling thread
  // waits until the child has started the program (or failed to); the other threads go on.
  // A handler run in the child would run on the shared memory: the program's one handler
  // (interrupt-posix.cc's wake, sent to the main thread alone) does nothing.
  const pid_t pid = vfork();
  if (pid < 0) {
    error = errno_text(("cannot start " + request.program).c_str(), errno);
    return -1;
  }
  if (pid == 0) {
    become_program(request, file->c_str(), argv.data(), out.write_end, err.write_end, report.write_end, parent);
  }
  report.close_write();
  int start_error = 0;
  ssize_t got = 0;
  while ((got = read(report.read_end, &start_error, sizeof start_error)) < 0 && errno == EINTR) {
  }
  if (got <= 0) return pid;  // the program runs
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  error = errno_text(("cannot start " + request.program).c_str(), start_error);
  return -1;
}

// How long poll may wait: a step, so that an interrupt (caught by another thread) and the end
// of a grace are seen, and no longer than until the run's time is up.
int poll_timeout_ms(const run_request& request, bool out_of_time) {
  constexpr int step = 250;
  int timeout = step;
  if (request.stop_at && !out_of_time) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*request.stop_at - std::chrono::steady_clock::now());
    const int until_end = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60000));
    timeout = std::min(timeout, until_end);
  }
  return timeout;
}

// The child has ended; it is left to be reaped.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

double cpu_seconds(const rusage& usage) {
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

run_result run_process(const run_request& request, const output_sink& on_output) {
  run_result result;
  if (stop_everything) {
    result.interrupted = true;
    return result;
  }
  pipe_pair out, err;
  if (!out.open() || !err.open()) {
    result.error_text = errno_text("cannot create a pipe", errno);
    return result;
  }
  pid_t pid = -1;
  {
    std::lock_guard lock(children_mutex);
    if (stop_everything) {
      result.interrupted = true;
      return result;
    }
    pid = spawn_child(request, out, err, result.error_text);
    if (pid < 0) return result;
    live_children.emplace(pid, request.ask_to_stop);
  }
  out.close_write();
  err.close_write();

  std::string buffer(4096, '\0');
  pollfd fds[2] = {{out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}};
  int open_streams = 2;
  // A child asked to stop gets this long to end what it started, then it is killed.
  constexpr auto grace = std::chrono::seconds(10);
  std::optional<std::chrono::steady_clock::time_point> stop_seen;
  while (open_streams > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (request.stop_at && now >= *request.stop_at && !result.out_of_time) {
      // The time budget ended: the run is ended as an interrupt would end it.
      result.out_of_time = true;
      kill(pid, request.ask_to_stop ? SIGINT : SIGKILL);
    }
    if (request.ask_to_stop && (stop_everything || result.out_of_time)) {
      if (!stop_seen) stop_seen = now;
      if (now - *stop_seen > grace) kill(pid, SIGKILL);
    }
    const bool stopping = stop_everything || result.out_of_time;
    if (stopping && has_ended(pid)) {
      // What the child started may hold its output open for ever (a wrapper script's own
      // children); a run being stopped waits for the child alone.
      break;
    }
    if (poll(fds, 2, poll_timeout_ms(request, result.out_of_time)) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer.data(), buffer.size());
      if (got > 0) {
        const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
        if (i == 0) {
          if (on_output) on_output(piece);
        } else {
          result.error_text.append(piece);
        }
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }

  int status = 0;
  rusage usage{};
  // wait4, not waitpid: its usage is what the run cost, the child's own processor time.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.cpu_seconds = cpu_seconds(usage);
  {
    std::lock_guard lock(children_mutex);
    live_children.erase(pid);
  }
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exit_status = 128 + WTERMSIG(status);
    // A killed run writes no message of its own; say what ended it.
    if (!result.error_text.empty() && result.error_text.back() != '\n') result.error_text += '\n';
    result.error_text += "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  }
  if (stop_everything) result.interrupted = true;
  return result;
}

void terminate_all_processes() {
  std::lock_guard lock(children_mutex);
  stop_everything = true;
  for (const auto& [pid, ask_first] : live_children) kill(pid, ask_first ? SIGINT : SIGKILL);
}

bool interrupt_requested() { return stop_everything; }

}  // namespace qm
