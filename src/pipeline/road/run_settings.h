#pragma once
// What one input's road reads of the command line: the search's own settings and what only
// the driver reads. The command line (cli/switches.h) fills them in.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "sevenzip/search_settings.h"
#include "platform/slurm_step_runner.h"

namespace qm {

// The search's own settings (archiver_path defaults to default_archiver_path()), and what
// only the driver reads.
struct run_settings : search_settings {
  unsigned jobs = 1;              // archiver runs at once
  bool jobs_given = false;        // "/j#" with a number above 0; else the default of the machine or allocation
  // "/cluster": runs worth sending become job steps of the Slurm allocation the program runs
  // in. The program fills in `cluster` from its environment when the switch is applied.
  bool use_cluster = false;
  std::uint64_t cluster_send_from_bytes = default_send_from_bytes;  // "/cluster:#" in KiB
  std::optional<slurm_allocation> cluster;
  bool skip_dirs = false;
  bool no_blocks = false;    // "/noblocks": no block stage after the group phase
  bool show_timing = false;  // "/timing": how much of the wall time was the program's own
  bool quiet = false;           // "/q": only warnings, errors and the summary lines
  bool force_progress = false;  // "/progress": progress figures even when the output is no terminal
  bool keep_records = false;  // "/keep": the records files stay after a good run
  // "/shard:i/N": search only share i of N of the files, write their records, make no
  // archive. shard_count 0: a whole run.
  std::uint32_t shard_index = 0;
  std::uint32_t shard_count = 0;
  std::string report_path;  // "/report#": the JSON Lines file each input's report is appended to
  // "/o#": the folder the results and every work file go to; empty: beside each input.
  std::string output_folder;
  // "/time#": each input's whole run ends by then with a finished, verified result.
  std::optional<std::chrono::seconds> time_budget;
};

}  // namespace qm
