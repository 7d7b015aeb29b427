#pragma once
// The program as a function: arguments in, exit status out.
#include <string>
#include <vector>

#include "output/console.h"
#include "platform/runner.h"

namespace qm {

inline constexpr int exit_interrupted = 130;

int run_program(const std::string& program_name, const std::vector<std::string>& arguments, runner& run, console& out);

}  // namespace qm
