#pragma once
// Who this process is, and whether another one still runs: enough to tell a work folder
// left by a run that died from one that a live run is using. A process id alone is not
// enough: a killed process stays a zombie until its parent reaps it, and after a restart
// the same id goes to other processes. So a process is named by its id, the time it
// started and the boot of the machine it runs in.
#include <cstdint>
#include <optional>
#include <string>

namespace qm {

struct process_instance {
  std::uint64_t id = 0;
  // When the process started, in the platform's units (clock ticks since boot on Linux,
  // 100 ns since 1601 on Windows); 0 when unknown.
  std::uint64_t started = 0;
  // The boot the machine was in; empty when unknown.
  std::string boot;
};

std::string this_host_name();
process_instance this_process();

// Whether that very process runs on this machine. What the instance leaves unknown (a
// marker of an older version names only the id) is not compared. A process that is no
// more than a zombie has ended; one that cannot be looked at counts as running.
bool process_running(const process_instance& process);

}  // namespace qm
