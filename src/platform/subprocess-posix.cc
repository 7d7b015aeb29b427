#include "platform/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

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

// Spawns the child; returns its pid, or -1 with `error` set.
pid_t spawn_child(const run_request& request, pipe_pair& out, pipe_pair& err, std::string& error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_end, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write_end, 2);
  if (!request.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, request.working_dir.c_str());
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child must not inherit our blocked interrupt signals.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const auto& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const bool search_path = request.program.find('/') == std::string::npos;
  // A relative program path means the current folder, also for runs in the work folder.
  const std::string program = search_path ? request.program : std::filesystem::absolute(request.program).string();
  const int status = search_path ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                                 : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (status != 0) {
    error = errno_text(("cannot start " + request.program).c_str(), status);
    return -1;
  }
  return pid;
}

// How long poll may wait: in steps while a run asked to stop is given its grace, and no
// longer than until the run's time is up.
int poll_timeout_ms(const run_request& request, bool out_of_time) {
  constexpr int step = 250;
  int timeout = request.ask_to_stop ? step : -1;
  if (request.stop_at && !out_of_time) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*request.stop_at - std::chrono::steady_clock::now());
    const int until_end = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60000));
    timeout = timeout < 0 ? until_end : std::min(timeout, until_end);
  }
  return timeout;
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
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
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
