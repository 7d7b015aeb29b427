/*
 * Reads the host name and process id and tests for a running process through POSIX calls.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "cli/process_identity.h"

namespace qm {

std::string this_host_name() {
  std::vector<char> name(256);
  if (gethostname(name.data(), name.size() - 1) != 0) return {};
  name.back() = '\0';
  return name.data();
}

std::uint64_t this_process_id() { return static_cast<std::uint64_t>(getpid()); }

bool process_running(std::uint64_t process_id) {
  // kill takes 0 for the caller's own process group, and a larger id would not survive the cast.
  if (process_id == 0 || process_id > static_cast<std::uint64_t>(INT_MAX)) return false;
  // Signal 0 only checks; nothing is delivered.
  if (kill(static_cast<pid_t>(process_id), 0) == 0) return true;
  return errno == EPERM;
}

}  // namespace qm
