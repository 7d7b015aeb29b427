#include "helpers/fault_harness-posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string_view>
#include <thread>

#include "base/archive_paths.h"
#include "helpers/programs.h"
#include "sevenzip/archive_layout.h"

extern char** environ;

namespace qm::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Lies beside the input in each case folder, and must keep its bytes and its time through each
// run.
const char* const user_file = "my notes.txt";
// An ARM64 program: the loader of the ARM64 C library (its code begins after 4 KiB).
const char* const arm64_program = "/usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1";
// 20 KiB: the 4 KiB before the code and 16 KiB after them.
constexpr std::size_t arm64_bytes = 20480;
// A run that takes longer than this is taken for a hang of the program itself.
constexpr auto run_time_limit = 900s;
// After the program ends, the archiver runs it left (after a SIGKILL) end at their next write.
constexpr auto orphan_time_limit = 60s;
// These are taken out of the inherited environment before a run sets its own, so that values left
// in the caller's shell cannot choose another fault.
constexpr const char* state_variables[] = {"QLMK_FAULT_STATE", "QLMK_FAULT_REAL", "QLMK_FAULT_AT", "QLMK_FAULT_KIND"};

// Every file and folder of the fixture gets this modification time, so that a folder input
// made again for each case gives the same archive.
void set_fixed_time(const fs::path& path) {
  const timespec when{1700000000, 0};
  const timespec times[2] = {when, when};
  // The flag makes the call set a symbolic link's own time instead of that of its target.
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void fix_times_below(const fs::path& folder) {
  // The paths are collected first because they have to be sorted before the first time is set.
  std::vector<fs::path> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) entries.push_back(entry.path());
  // Deepest first: setting a folder's time must come after everything inside it.
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    // The distance counts path components: "x/bin/hello" has 3 and comes before "x/bin" with 2.
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  for (const auto& path : entries) set_fixed_time(path);
  set_fixed_time(folder);
}

std::string prose(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    // 7 and 23 share no factor, so the numbers (0, 7, 14, 21, 5, ...) go through all 23 values
    // before they repeat.
    text += "Line " + std::to_string(i * 7 % 23) + " of the notes: the quick brown fox jumps over the lazy dog.\n";
  }
  return text;
}

// Keeps empty parts, so an empty argument in the log stays an argument. A line without a separator
// gives one part, which is why read_calls can use front() unchecked.
std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = line.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(line.substr(start, at - start));
  }
  parts.push_back(line.substr(start));
  return parts;
}

std::vector<archiver_call> read_calls(const fs::path& log) {
  std::vector<archiver_call> calls;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> parts = split(line, '\t');
    archiver_call call;
    call.number = std::stoul(parts.front());
    call.args.assign(parts.begin() + 1, parts.end());
    calls.push_back(std::move(call));
  }
  std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
  return calls;
}

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// Checks the length first, so a call with fewer arguments, or with none at all, is simply no
// match.
bool arg_is(const std::vector<std::string>& args, std::size_t at, const std::string& value) {
  return args.size() > at && args[at] == value;
}

// Waits until no archiver run that the stand-in started still runs: each holds a shared lock.
bool every_run_ended(const fs::path& state) {
  // Creating the file if needed covers a program that ended before its first archiver call: nobody
  // holds the lock, and the wait ends at once.
  const int fd = open((state / "alive").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + orphan_time_limit;
  bool ended = false;
  while (!(ended = flock(fd, LOCK_EX | LOCK_NB) == 0) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  close(fd);
  return ended;
}

std::string last_lines(const std::string& text, std::size_t count) {
  std::size_t at = text.size();
  // Goes back one newline more than count, since the output normally ends with one. For
  // "a\nb\nc\n" and count 2 it stops at the newline after "a" and gives "b\nc\n". A text with
  // fewer lines is returned whole.
  for (std::size_t i = 0; i <= count && at != std::string::npos && at > 0; ++i) at = text.rfind('\n', at - 1);
  return at == std::string::npos ? text : text.substr(at + 1);
}

// The records and both searches' group checkpoints: what the same command goes on from.
bool is_work_kept_for_resume(const std::string& name) {
  // The first pattern has no closing bracket, so it also matches names that go on after "records".
  return name.find("(qlmk records") != std::string::npos || name.find("(qlmk checkpoint)") != std::string::npos ||
         name.find("(qlmk quick checkpoint)") != std::string::npos;
}

// Whether a result line says a trial made an archive of 0 bytes ("best: 0", "best 0"): no 7z
// archive is empty, so such a trial won with what a failed run left.
bool shows_an_empty_win(const std::string& out) {
  for (const std::string_view mark : {"best: 0", "best 0"}) {
    for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
      const std::size_t after = at + mark.size();
      if (after == out.size() || !std::isdigit(static_cast<unsigned char>(out[after]))) return true;
    }
  }
  return false;
}

// The message the archiver gave for the kind of fault, as the program must pass it on.
std::string archiver_message(fault_kind kind) {
  switch (kind) {
    case fault_kind::disk_full:
    case fault_kind::full_disk:
      return "No space left on device";
    case fault_kind::killed:
      return "signal 9";
    default:
      // An empty message tells check_failed_cleanly to ask for none. The other kinds end the
      // program by a signal or let the failed call return a status without such a text.
      return {};
  }
}

}  // namespace

const char* kind_name(fault_kind kind) {
  switch (kind) {
    case fault_kind::disk_full:
      return "disk-full";
    case fault_kind::killed:
      return "killed";
    case fault_kind::truncated:
      return "truncated";
    case fault_kind::emptied:
      return "emptied";
    case fault_kind::hang:
      return "hang";
    case fault_kind::kill_program:
      return "kill-program";
    case fault_kind::orphaned:
      return "orphaned";
    case fault_kind::full_disk:
      return "full-disk";
  }
  return "";
}

// The list number a run names ("@.qlmk-3.lst" gives 3); 0 for none.
unsigned long list_number(const std::vector<std::string>& args) {
  if (args.empty()) return 0;
  const std::string& last = args.back();
  const std::string head = "@.qlmk-";
  // The 4 is the length of ".lst": at least one character must stand between the head and the
  // ending. The conversion below stops at the dot.
  if (last.rfind(head, 0) != 0 || last.size() <= head.size() + 4) return 0;
  return std::strtoul(last.c_str() + head.size(), nullptr, 10);
}

// Derives from the arguments alone how far the program had come at each call. For example, "a -r0
// -uz1 ... @.qlmk-1.lst" means groups, while the same call with list 3, once groups have begun,
// means blocks. The labels describe a case in its result; no check depends on them.
std::vector<std::string> call_phases(const std::vector<archiver_call>& calls) {
  static const char* const names[] = {"input", "files", "groups", "blocks", "finish"};
  int phase = 0;
  std::vector<std::string> phases;
  for (const auto& call : calls) {
    const auto& args = call.args;
    // Calls that do not add to an archive, such as tests and extractions, belong to the phase
    // already reached.
    int seen = phase;
    if (arg_is(args, 0, "a")) {
      const bool update = std::find(args.begin(), args.end(), "-u-") != args.end();
      const bool alone = arg_is(args, 1, "-r0") && arg_is(args, 2, "-uz1");
      if (alone && phase >= 2 && list_number(args) > 1) {
        // Only the first group is added without an archive to start from: a later run of
        // that kind measures a block alone.
        seen = 3;
      } else if (update || alone) {
        seen = 2;
      } else if (arg_is(args, 1, "-r0")) {
        seen = 1;
      } else {
        seen = 4;  // 7-Zip's own one-shot archives, the folder entries
      }
    }
    // Phases only move forward: a call that looks like a file trial after the first group is still
    // counted under groups.
    phase = std::max(phase, seen);
    phases.push_back(names[phase]);
  }
  return phases;
}

bool fault_applies(fault_kind kind, const archiver_call& call) {
  const bool writes_archive = arg_is(call.args, 0, "a");
  switch (kind) {
    case fault_kind::truncated:
    case fault_kind::emptied:
      return writes_archive;
    case fault_kind::full_disk:
      return writes_archive || arg_is(call.args, 0, "x");
    default:
      return true;
  }
}

fault_harness::fault_harness(fault_mode mode) : mode_(std::move(mode)) {
  const fs::path tree = sources_ / "tree";
  fs::create_directories(tree / "bin");
  fs::copy_file(SAMPLE_HELLO_BINARY, tree / "bin/hello");
  write_file(tree / "bin/arm64-code", read_file(arm64_program).substr(0, arm64_bytes));
  write_file(tree / "docs/notes.txt", prose(120));
  fs::create_directories(tree / "media");
  if (run_binary(MAKE_WAVE_BINARY, {path_text(tree / "media/tone.wav")}).status != 0) {
    // Recorded instead of thrown: prepare() sees the entry and refuses to start.
    problems_.push_back("make_wave failed");
  }
  fs::create_directories(tree / "empty");
  // Has to follow the last change to the tree and precede the packing, because the archives store
  // these times.
  fix_times_below(tree);
  const std::vector<std::string> entries = {"bin", "docs", "media", "empty"};
  // A folder input needs nothing packed here: make_case_folder copies the tree itself.
  if (mode_.input == fault_input::seven_zip) make_archive(sources_ / "in.7z", tree, entries);
  if (mode_.input == fault_input::zip) make_archive(sources_ / "in.zip", tree, entries, {"-tzip"});
}

void fault_harness::make_case_folder(const fs::path& folder) const {
  fs::create_directories(folder);
  switch (mode_.input) {
    case fault_input::seven_zip:
      fs::copy_file(sources_ / "in.7z", folder / "in.7z");
      break;
    case fault_input::zip:
      fs::copy_file(sources_ / "in.zip", folder / "in.zip");
      break;
    case fault_input::folder:
      fs::copy(sources_ / "tree", folder / "in", fs::copy_options::recursive);
      // The copies get new times, so they are set again. Otherwise the archive would differ from
      // the reference although the program did nothing wrong.
      fix_times_below(folder / "in");
      break;
  }
  write_file(folder / user_file, "a file of the user's, beside the input\n");
  set_fixed_time(folder / user_file);
}

std::vector<std::string> fault_harness::input_argument_and_switches() const {
  std::vector<std::string> args = mode_.switches;
  // Made absolute because the program starts in the case folder, or inside its input, where a
  // relative path would lead elsewhere.
  args.push_back("/l" + path_text(fs::absolute(FAULT_ARCHIVER_BINARY)));
  args.push_back(mode_.from_inside ? "." : mode_.input == fault_input::zip ? "in.zip" : "in");
  return args;
}

// Must follow the program's own naming: ".7z" is dropped from the input's name, ".zip" is kept,
// and a folder gets "(folder)". With a wrong name here prepare() reports the run without faults as
// failed.
std::string fault_harness::final_name() const {
  switch (mode_.input) {
    case fault_input::seven_zip:
      return "in (qlmk final best).7z";
    case fault_input::zip:
      return "in.zip (qlmk final best).7z";
    case fault_input::folder:
      return "in (folder) (qlmk final best).7z";
  }
  return {};
}

// Every file of the input and the user's file: its bytes and its modification time.
std::map<std::string, std::string> fault_harness::input_and_user_file(const fs::path& folder) const {
  std::map<std::string, std::string> state;
  const auto describe = [&](const fs::path& path) {
    struct stat info {};
    // A file that has gone gets a text of its own, so its loss shows up as a change and does not
    // stop the check.
    if (lstat(path.c_str(), &info) != 0) return std::string("missing");
    std::string text = std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + " ";
    return text + (S_ISDIR(info.st_mode) ? std::string("folder") : file_checksum(path));
  };
  std::vector<fs::path> paths = {folder / user_file};
  switch (mode_.input) {
    case fault_input::seven_zip:
      paths.push_back(folder / "in.7z");
      break;
    case fault_input::zip:
      paths.push_back(folder / "in.zip");
      break;
    case fault_input::folder:
      paths.push_back(folder / "in");
      if (fs::is_directory(folder / "in")) {
        for (const auto& entry : fs::recursive_directory_iterator(folder / "in")) paths.push_back(entry.path());
      }
      break;
  }
  // The keys are relative to the case folder. A file added inside a folder input appears as a new
  // key and so counts as a change, and the top-level keys double as the names allowed to remain
  // after a run.
  for (const auto& path : paths) state[path_text(path.lexically_relative(folder))] = describe(path);
  return state;
}

// Starts the program in its own process with output going to a log, waits for it and for the
// archiver runs it leaves, then gathers status, output and calls. Number 0 for the call means that
// no call fails.
fault_harness::run_outcome fault_harness::run_program(const fs::path& folder, const fs::path& state, fault_kind kind,
                                                      unsigned long at) const {
  fs::create_directories(state);
  const std::vector<std::string> args = input_argument_and_switches();
  std::vector<std::string> texts = {QUILLMARK_BINARY};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of texts, which must not change from here until the program
  // is started. The same holds for the environment below.
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    const bool ours = std::any_of(std::begin(state_variables), std::end(state_variables),
                                  [&](std::string_view name) {
                                    // The "=" has to follow the name directly: "QLMK_FAULT_AT=3"
                                    // is removed, but a variable "QLMK_FAULT_ATX" would stay.
                                    return text.size() > name.size() && text.starts_with(name) &&
                                           text[name.size()] == '=';
                                  });
    if (!ours) environment.push_back(text);
  }
  environment.push_back("QLMK_FAULT_STATE=" + path_text(state));
  environment.push_back("QLMK_FAULT_REAL=" + test_archiver());
  environment.push_back("QLMK_FAULT_AT=" + std::to_string(at));
  environment.push_back(std::string("QLMK_FAULT_KIND=") + kind_name(kind));
  std::vector<char*> envp;
  for (auto& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);

  const fs::path log = state / "output.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const fs::path where = mode_.from_inside ? folder / "in" : folder;
  // These actions run in the order they are added, so the log is opened after the change of folder
  // and its path must be absolute.
  posix_spawn_file_actions_addchdir_np(&actions, where.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Both streams share one file, so the checks can search the messages in one text.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  run_outcome outcome;
  const int started = posix_spawn(&pid, texts.front().c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    outcome.out = std::string("cannot start the program: ") + std::strerror(started);
    return outcome;
  }

  const auto deadline = std::chrono::steady_clock::now() + run_time_limit;
  int status = 0;
  bool timed_out = false;
  // Polls instead of blocking, because the loop must also watch for the hanging call and the time
  // limit.
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (kind == fault_kind::hang && !outcome.hang_seen && fs::exists(state / "hung")) {
      outcome.hang_seen = true;
      kill(pid, SIGTERM);
    }
    if (!timed_out && std::chrono::steady_clock::now() > deadline) {
      timed_out = true;
      // The loop goes on after this: the next successful wait collects the killed process and its
      // status.
      kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(20ms);
  }
  // A death by signal becomes 128 plus its number, as in a shell: SIGKILL gives 137.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Has to be judged before the kill below, which would hide that a run had outlived the program.
  outcome.outlived = !every_run_ended(state);
  if (outcome.outlived && fs::exists(state / "hung")) {
    kill(static_cast<pid_t>(std::stol(read_file(state / "hung"))), SIGKILL);
    // Waits a second time, so that the killed call is gone before its files are read and the
    // temporary folder is removed.
    every_run_ended(state);
  }
  outcome.out = read_file(log);
  if (timed_out) outcome.out += "\n[the run took too long and was killed]\n";
  outcome.calls = read_calls(state / "calls");
  outcome.fault = read_file(state / "fault");
  return outcome;
}

bool fault_harness::prepare() {
  if (!problems_.empty()) return false;
  temp_folder root;
  const fs::path folder = root / "work";
  make_case_folder(folder);
  // With call number 0 no call is failed, so the kind passed here has no effect.
  const run_outcome run = run_program(folder, root / "state", fault_kind::disk_full, 0);
  if (run.status != 0 || !fs::exists(folder / final_name())) {
    problems_.push_back("the run without faults failed (status " + std::to_string(run.status) + "):\n" + run.out);
    return false;
  }
  // Both lists have one entry per call, with call n at index n - 1.
  reference_calls_ = run.calls;
  reference_phases_ = call_phases(run.calls);
  reference_final_ = read_file(folder / final_name());
  return true;
}

fault_case_result fault_harness::run_case(fault_kind kind, unsigned long at) {
  fault_case_result result;
  if (at >= 1 && at <= reference_calls_.size()) {
    result.phase = reference_phases_[at - 1];
    result.call = joined(reference_calls_[at - 1].args);
  }
  temp_folder root;
  const fs::path folder = root / "work";
  make_case_folder(folder);
  const std::map<std::string, std::string> before = input_and_user_file(folder);
  auto& problems = result.problems;
  const auto problem = [&](const std::string& when, const std::string& what, const std::string& out) {
    problems.push_back(when + ": " + what + "\n--- last lines of its output:\n" + last_lines(out, 12));
  };

  // Whatever a run ends with, the input and the user's file are as they were, and a checkpoint
  // it left is a whole 7z archive.
  const auto check_untouched = [&](const std::string& when, const run_outcome& run) {
    if (input_and_user_file(folder) != before) problem(when, "the input or the user's file changed", run.out);
    if (run.outlived) problem(when, "an archiver run still ran after the program had ended", run.out);
    for (const auto& name : folder_names(folder)) {
      if (name.find("checkpoint)") == std::string::npos) continue;
      if (const auto damage = seven_zip_layout_problem(folder / name, fs::file_size(folder / name))) {
        problem(when, "left the checkpoint \"" + name + "\": " + *damage, run.out);
      }
    }
  };
  // After a run that ended by itself without a result: only what a resume needs is left.
  const auto check_failed_cleanly = [&](const std::string& when, const run_outcome& run) {
    const std::string message = archiver_message(kind);
    if (run.status != 1) problem(when, "ended with status " + std::to_string(run.status) + ", not 1", run.out);
    if (run.out.find("ERROR: ") == std::string::npos && run.out.find("GENERAL FAILURE") == std::string::npos) {
      problem(when, "failed without an error line", run.out);
    }
    if (!message.empty() && run.out.find(message) == std::string::npos) {
      problem(when, "the error does not carry the archiver's message \"" + message + "\"", run.out);
    }
    for (const auto& name : folder_names(folder)) {
      if (!before.count(name) && !is_work_kept_for_resume(name)) problem(when, "left \"" + name + "\" behind", run.out);
    }
  };
  const auto expected_names = [&] {
    std::vector<std::string> names;
    for (const auto& [name, state] : before) {
      if (name.find('/') == std::string::npos) names.push_back(name);
    }
    names.push_back(final_name());
    std::sort(names.begin(), names.end());
    return names;
  };

  const run_outcome first = run_program(folder, root / "state-1", kind, at);
  if (first.calls.size() >= at && at >= 1) {
    result.call = joined(first.calls[at - 1].args);
    result.injected = !first.fault.empty() && fault_applies(kind, first.calls[at - 1]);
  }
  result.status = first.status;
  if (!result.injected) return result;

  check_untouched("the run with the fault", first);
  if (shows_an_empty_win(first.out)) problem("the run with the fault", "a trial won with an empty archive", first.out);
  std::string faulted_final;  // the result a run that lost a trial made
  if (kind == fault_kind::kill_program || kind == fault_kind::orphaned) {
    if (first.status != 128 + SIGKILL) {
      problem("the run with the fault", "was not killed (status " + std::to_string(first.status) + ")", first.out);
    }
  } else if (kind == fault_kind::hang) {
    if (!first.hang_seen || first.status != 130) {
      problem("the run with the fault", "did not end with 130 on SIGTERM (status " + std::to_string(first.status) + ")",
              first.out);
    }
    for (const auto& name : folder_names(folder)) {
      if (!before.count(name) && !is_work_kept_for_resume(name)) {
        problem("the run with the fault", "left \"" + name + "\" behind", first.out);
      }
    }
  } else if (first.status == 0 && kind != fault_kind::full_disk) {
    // A lost trial: the run says so, and its result is whole.
    if (first.out.find("failed: ") == std::string::npos) {
      problem("the run with the fault", "succeeded without reporting the failed run", first.out);
    }
    const fs::path final_archive = folder / final_name();
    faulted_final = read_file(final_archive);
    if (run_7zz({"t", "--", path_text(final_archive)}).status != 0) {
      problem("the run with the fault", "left a result that does not test clean", first.out);
    } else {
      temp_folder expected;
      write_file(expected / "reference.7z", reference_final_);
      if (content_summary(final_archive) != content_summary(expected / "reference.7z")) {
        problem("the run with the fault", "left a result whose files differ from the input's", first.out);
      }
    }
    if (folder_names(folder) != expected_names()) {
      problem("the run with the fault", "left other files beside the input", first.out);
    }
  } else {
    check_failed_cleanly("the run with the fault", first);
  }

  if (kind == fault_kind::full_disk) {
    // The disk is still full: the same command fails the same clear way.
    const run_outcome again = run_program(folder, root / "state-2", kind, 1);
    check_untouched("the run again on the full disk", again);
    check_failed_cleanly("the run again on the full disk", again);
  }

  const run_outcome rerun = run_program(folder, root / "state-3", kind, 0);
  check_untouched("the run again without the fault", rerun);
  if (rerun.status != 0) {
    problem("the run again without the fault", "ended with status " + std::to_string(rerun.status), rerun.out);
  } else if (read_file(folder / final_name()) != reference_final_) {
    // An earlier result as small as the new one stays: the lost trial's, checked above.
    const bool kept_earlier = !faulted_final.empty() && read_file(folder / final_name()) == faulted_final &&
                              rerun.out.find("Kept the earlier result of this input") != std::string::npos;
    if (!kept_earlier) {
      problem("the run again without the fault", "made another archive than a run without faults", rerun.out);
    }
  }
  if (folder_names(folder) != expected_names()) {
    std::string names;
    for (const auto& name : folder_names(folder)) names += " \"" + name + "\"";
    problem("the run again without the fault", "left beside the input:" + names, rerun.out);
  }
  return result;
}

}  // namespace qm::testing
