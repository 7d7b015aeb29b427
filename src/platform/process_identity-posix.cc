#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "platform/process_identity.h"

namespace qm {
namespace {

// The kernel's identity of this boot; empty where there is none (not Linux).
std::string boot_id() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id;
}

// What /proc tells of a process: its state letter and its start time.
struct proc_stat {
  char state = '?';
  std::uint64_t started = 0;
};

std::optional<proc_stat> read_proc_stat(std::uint64_t process_id) {
  std::ifstream in("/proc/" + std::to_string(process_id) + "/stat");
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // "pid (name) state ..."; the name may hold blanks and parentheses, so read after the last ")".
  const std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(name_end + 1));
  proc_stat stat;
  fields >> stat.state;
  // The start time is field 22 of the line; the state is field 3.
  std::string skipped;
  for (int field = 4; field < 22; ++field) fields >> skipped;
  fields >> stat.started;
  if (!fields) return std::nullopt;
  return stat;
}

}  // namespace

std::string this_host_name() {
  std::vector<char> name(256);
  if (gethostname(name.data(), name.size() - 1) != 0) return {};
  name.back() = '\0';
  return name.data();
}

process_instance this_process() {
  process_instance self;
  self.id = static_cast<std::uint64_t>(getpid());
  if (const auto stat = read_proc_stat(self.id)) self.started = stat->started;
  self.boot = boot_id();
  return self;
}

bool process_running(const process_instance& process) {
  if (process.id == 0 || process.id > static_cast<std::uint64_t>(INT_MAX)) return false;
  if (!process.boot.empty()) {
    const std::string boot = boot_id();
    if (!boot.empty() && boot != process.boot) return false;  // the machine restarted since
  }
  if (const auto stat = read_proc_stat(process.id)) {
    if (stat->state == 'Z' || stat->state == 'X') return false;  // killed, not yet reaped
    return process.started == 0 || stat->started == process.started;
  }
  if (kill(static_cast<pid_t>(process.id), 0) == 0) return true;
  return errno == EPERM;
}

}  // namespace qm
