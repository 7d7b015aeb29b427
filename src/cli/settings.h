#pragma once
// Everything taken from the command line. A switch changes these settings for the
// archives named after it; nothing else carries from one archive to the next.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "archiver/search_settings.h"
#include "archiver/slurm_step_runner.h"

namespace qm {

// The search's own settings (archiver_path defaults to default_archiver_path()), and what
// only the driver reads.
struct run_settings : search_settings {
  std::string solid_text = "on";  // shown in the usage text only
  unsigned jobs = 1;              // archiver runs at once
  bool jobs_given = false;        // "/j#" with a number above 0; else the default of the machine or allocation
  // "/cluster": runs worth sending become job steps of the Slurm allocation the program runs
  // in. The program fills in `cluster` from its environment when the switch is applied.
  bool use_cluster = false;
  std::uint64_t cluster_send_from_bytes = default_send_from_bytes;  // "/cluster:#" in KiB
  std::optional<slurm_allocation> cluster;
  bool skip_dirs = false;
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
};

// The defaults of this platform and machine.
run_settings default_settings();
std::string default_archiver_path();
unsigned logical_processors();

// ignored: a switch the usage text lists that changes nothing ("/fb#", "/s#"); unknown:
// an argument that matches no switch.
enum class switch_effect { applied, ignored, unknown, not_implemented, invalid };

// Applies one argument that begins with "/". "/txz" gives not_implemented; a "/shard"
// whose numbers do not make sense, or an "/o" without a folder, gives invalid.
switch_effect apply_switch(std::string_view argument, run_settings& settings);

inline constexpr const char* banner_text = "Quillmark v0.00 alpha #b19 by Orvandel\n\n";
inline constexpr const char* txz_message = "ERROR: This switch is not yet fully implemented . . .";
inline constexpr const char* compat_message =
    "ERROR: /compat# takes a 7-Zip release as its -myv switch writes it (1602 for 16.02, 2300, 2403; none older "
    "than 1602) or libarchive\n";

// "/cluster" outside an allocation.
inline constexpr const char* cluster_outside_allocation_message =
    "ERROR: /cluster sends archiver runs to a Slurm allocation, but the program does not run in one (no "
    "SLURM_JOB_ID): start it with sbatch or salloc, or leave out /cluster\n";
// After a switch: the allocation of "/cluster", and its CPUs as the default of /j.
void apply_allocation(run_settings& settings, const std::optional<slurm_allocation>& allocation);

// The message for a switch that apply_switch found invalid.
std::string invalid_switch_message(std::string_view argument);
// "Warning: ignored the unknown switch "/fsat"" and its line end.
std::string unknown_switch_warning(std::string_view argument);

std::string usage_text(std::string_view program_name, const run_settings& defaults);

}  // namespace qm
