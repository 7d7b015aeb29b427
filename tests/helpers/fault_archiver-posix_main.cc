// A stand-in for the archiver that fails on purpose. Named by /l, it passes every call to
// the real archiver (the banner too), except the chosen one, which it fails in a chosen way.
// Set by the environment, so that it reaches the program unchanged:
//   QLMK_FAULT_STATE  a folder for the call counter and the log (required)
//   QLMK_FAULT_REAL   the real archiver (default "7zz", found on PATH)
//   QLMK_FAULT_AT     the number of the call to fail, from 1 (0 or unset: none)
//   QLMK_FAULT_KIND   disk-full     status 2 and 7-Zip's own message, nothing written
//                     killed        an archive half written, then SIGKILL
//                     truncated     the output archive cut to half its size, status 0
//                     emptied       the output archive left empty (0 bytes), status 0, as a
//                                   file system that fails quietly may leave it
//                     hang          waits until it is killed
//                     kill-program  kills the program that started it with SIGKILL
//                     orphaned      kills the program so, then goes on as a run would
//                                   (it waits until it is killed)
//                     full-disk     disk-full for every call from the chosen one on that
//                                   writes (an archive or an extraction): a full disk stays full
// Calls are counted across every run that shares the state folder (runs start at once under
// /j), under a lock. In the state folder: "calls", one line per call (its number, then each
// argument after a tab); "fault", the number and kind of the call failed on purpose; "hung",
// the process id of a hanging call; "alive", a file every call holds a shared lock on until it
// ends (the real archiver inherits it), so that a waiter can tell when all calls have ended.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view disk_full_message = "\nSystem ERROR:\nerrno=28 : No space left on device\n";

std::string environment(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t done = write(fd, text.data(), text.size());
    if (done <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(done));
  }
}

// Takes the next call number and logs the call, under an exclusive lock of the counter.
unsigned long next_call(const fs::path& state, const std::vector<std::string>& args) {
  const int fd = open((state / "count").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) {
    std::perror("fault_archiver: the call counter");
    std::exit(120);
  }
  std::string text(32, '\0');
  const ssize_t got = pread(fd, text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  const unsigned long number = std::strtoul(text.c_str(), nullptr, 10) + 1;
  const std::string next = std::to_string(number) + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, next.data(), next.size(), 0) != static_cast<ssize_t>(next.size())) {
    std::perror("fault_archiver: the call counter");
    std::exit(120);
  }
  std::string line = std::to_string(number);
  for (const auto& arg : args) line += "\t" + arg;
  line += "\n";
  const int log = open((state / "calls").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  write_all(log, line);
  close(log);
  close(fd);  // releases the lock
  return number;
}

void note(const fs::path& file, const std::string& text) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  write_all(fd, text);
  close(fd);
}

// The archive a call writes: the target of "-u...!<target>", else the first name after "a".
std::optional<fs::path> written_archive(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "a") return std::nullopt;
  for (const auto& arg : args) {
    if (arg.starts_with("-u") && arg.find('!') != std::string::npos) return fs::path(arg.substr(arg.find('!') + 1));
  }
  bool names_only = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!names_only && args[i] == "--") {
      names_only = true;
    } else if (names_only || (!args[i].starts_with("-") && !args[i].starts_with("@"))) {
      return fs::path(args[i]);
    }
  }
  return std::nullopt;
}

bool writes(const std::vector<std::string>& args) {
  return written_archive(args).has_value() || (!args.empty() && args[0] == "x");
}

[[noreturn]] void exec_real(const std::string& real, char** argv) {
  argv[0] = const_cast<char*>(real.c_str());
  execvp(real.c_str(), argv);
  std::perror(("fault_archiver: cannot start " + real).c_str());
  std::_Exit(121);
}

// Runs the real archiver to its end and returns its exit status.
int run_real(const std::string& real, char** argv) {
  const pid_t child = fork();
  if (child == 0) exec_real(real, argv);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The archive the call wrote, cut to half its size; relative to the folder it runs in.
void cut_in_half(const fs::path& archive) {
  std::error_code error;
  const auto size = fs::file_size(archive, error);
  if (!error) fs::resize_file(archive, size / 2, error);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string real = environment("QLMK_FAULT_REAL", "7zz");
  const std::string state_text = environment("QLMK_FAULT_STATE");
  if (state_text.empty()) exec_real(real, argv);
  const fs::path state(state_text);

  // Held until this call ends, by the real archiver too (not closed on exec).
  const int alive = open((state / "alive").c_str(), O_RDONLY | O_CREAT, 0644);
  if (alive >= 0) flock(alive, LOCK_SH);

  const unsigned long number = next_call(state, args);
  const unsigned long at = std::strtoul(environment("QLMK_FAULT_AT", "0").c_str(), nullptr, 10);
  const std::string kind = environment("QLMK_FAULT_KIND");
  const bool permanent = kind == "full-disk";
  const bool chosen = at != 0 && (permanent ? number >= at && writes(args) : number == at);
  if (!chosen) exec_real(real, argv);
  note(state / "fault", std::to_string(number) + "\t" + kind + "\n");

  const std::optional<fs::path> archive = written_archive(args);
  if (kind == "disk-full" || permanent) {
    write_all(2, disk_full_message);
    return 2;
  }
  if (kind == "killed") {
    if (archive) {
      run_real(real, argv);
      cut_in_half(*archive);
    }
    raise(SIGKILL);
  }
  if (kind == "truncated") {
    const int status = run_real(real, argv);
    if (archive) cut_in_half(*archive);
    return status;
  }
  if (kind == "emptied") {
    const int status = run_real(real, argv);
    std::error_code error;
    if (archive) fs::resize_file(*archive, 0, error);
    return status;
  }
  if (kind == "hang") {
    note(state / "hung", std::to_string(getpid()) + "\n");
    for (;;) pause();
  }
  if (kind == "kill-program") {
    kill(getppid(), SIGKILL);
    return 1;
  }
  if (kind == "orphaned") {
    note(state / "hung", std::to_string(getpid()) + "\n");
    kill(getppid(), SIGKILL);
    for (;;) pause();
  }
  std::fprintf(stderr, "fault_archiver: unknown QLMK_FAULT_KIND \"%s\"\n", kind.c_str());
  return 122;
}
