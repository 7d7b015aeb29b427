#pragma once
// Carries one input (an archive or a folder) from extraction through the per-file search and the group pass to
// its final name, its folder entries and the clean-up.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archiver/archiver_identity.h"
#include "archiver/console.h"
#include "archiver/readers.h"
#include "archiver/run.h"
#include "cli/settings.h"

namespace qm {

struct archive_report {
  bool succeeded = false;
  bool has_result = false;
  bool shard = false;  // a shard run: records only, no archive
  std::uint64_t input_size = 0;
  std::uint64_t final_size = 0;
  std::uint64_t archiver_runs = 0;
  std::string kept;                         // which candidate became the result
  std::optional<std::uint64_t> kept_margin;  // by how many bytes it beat the next one
  std::optional<reader_verdict> readers;     // who can open the result, from its listing
  std::chrono::seconds elapsed{0};
  double wall_seconds = 0;  // the same, precisely
  double busy_seconds = 0;  // time in which at least one archiver run was in flight
  double records_seconds = 0;  // spent on the records and checkpoints
};

// Never throws archive_error: such failures are reported ("ERROR: ...") and returned.
// A fatal_error or interrupted_error propagates after the clean-up.
// `archiver` is the identity of settings.archiver_path.
archive_report process_archive(const std::string& name, const run_settings& settings, const archiver_identity& archiver,
                               runner& run, console& out);
// The same for any kind of input (cli/input.h).
struct input_source;
archive_report process_input(const input_source& source, const run_settings& settings, const archiver_identity& archiver,
                             runner& run, console& out);

// Lists every file and folder below top, each folder right after its contents, in the
// order the platform enumerates them. Symbolic links are entries, never followed.
// Returns false when top cannot be opened.
bool list_tree(const std::filesystem::path& top, std::vector<std::string>& items);

}  // namespace qm
