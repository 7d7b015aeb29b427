#pragma once
// How failures travel: an archive_error stops the current archive (the driver cleans up
// and goes on with the next one); a fatal_error ends the program after clean-up.
#include <stdexcept>
#include <string>

namespace qm {

class archive_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class fatal_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ctrl-C or SIGTERM: everything stops, scratch files are removed, the status is 130.
class interrupted_error : public std::runtime_error {
 public:
  interrupted_error() : std::runtime_error("interrupted") {}
};

// The time budget's search ended: trials still running were ended, and the search in progress
// is given up; what was finished before stands.
class budget_ended_error : public std::runtime_error {
 public:
  budget_ended_error() : std::runtime_error("the time budget ended the search") {}
};

inline constexpr const char* size_failure_message = "GENERAL FAILURE: Could not get file size!\n";

// Ends the program with the size-failure message (and the archiver's, when there is one).
[[noreturn]] void fatal_size_failure(const std::string& detail = {});

}  // namespace qm
