#pragma once
// Who this process is, and whether another one still runs: enough to tell a work folder
// left by a run that died from one that a live run is using.
#include <cstdint>
#include <string>

namespace qm {

std::string this_host_name();
std::uint64_t this_process_id();
// Whether a process with this id runs on this machine (a process we may not signal
// counts as running).
bool process_running(std::uint64_t process_id);

}  // namespace qm
