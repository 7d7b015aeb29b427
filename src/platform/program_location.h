#pragma once
// Where the system finds a program it is asked to start by name.
#include <string>

namespace qm {

// Where the system finds `program` when it is started by that name (a name without a
// folder is looked up like the process start does); the name itself when it is not found.
std::string program_location(const std::string& program);

}  // namespace qm
