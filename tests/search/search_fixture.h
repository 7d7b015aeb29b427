#pragma once
// One archive's search context over a scripted runner: sizes from a table, runs recorded.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/archive_paths.h"
#include "helpers/console_capture.h"
#include "helpers/scripted_runner.h"
#include "helpers/temp_folder.h"
#include "search/record.h"
#include "trials/archive_context.h"
#include "trials/trial_engine.h"

namespace qm::testing {

// A size for every run whose command line (arguments joined by blanks, with a blank at the
// end) contains the needle; the first matching row counts. nullopt makes the run fail.
struct size_row {
  std::string needle;
  std::optional<std::uint64_t> size;
};
scripted_runner::size_rule size_table(std::vector<size_row> rows, std::uint64_t otherwise);
// A size for the other runs that never wins.
inline constexpr std::uint64_t plenty = 1000000;

// Passes runs on; a run whose command line contains `needle` still leaves its archive but
// ends with exit status 1 and `message`, as a run with a warning does.
class warning_runner : public runner {
 public:
  explicit warning_runner(runner& inner) : inner_(inner) {}
  run_result run(const run_request& request, const output_sink& on_output) override;
  std::string needle;
  std::string message;

 private:
  runner& inner_;
};

// The command lines (as command_lines() gives them) whose method chain the target cannot
// decode: a filter in front of a codec it lacks there, or an LZMA coder with lc + lp it lacks.
std::vector<std::string> refused_in(const std::vector<std::string>& command_lines, const reader_target& target);

// Settings with every filter switched off, so that the filter trials are the baseline alone.
search_settings without_filters(search_settings settings);

class search_fixture {
 public:
  explicit search_fixture(scripted_runner::size_rule rule, search_settings settings = search_settings{},
                          unsigned jobs = 1);

  // The driver's search of one file; returns its record.
  param_record search(const std::string& item);
  // The command lines of the runs since `first` (0: all runs).
  std::vector<std::string> command_lines(std::size_t first = 0) const;
  std::size_t runs() const { return runner.requests().size(); }
  // The visible result lines (status lines dropped).
  std::vector<std::string> lines() const;
  // Files in the temp folder whose name marks a scratch archive.
  std::vector<std::string> scratch_left() const;

  temp_folder folder;
  search_settings settings;
  archive_paths paths;
  scripted_runner runner;
  warning_runner warnings{runner};
  console_capture console;
  trial_engine engine;
  archive_context context;
  std::uint64_t best_size = 0;
};

}  // namespace qm::testing
