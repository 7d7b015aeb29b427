#pragma once
// The settings a run starts from and what the command line's values need beside the switch
// table (cli/switches.h): the defaults, the processors, the allocation of "/cluster", the
// time budget's text. A switch changes the settings for the archives named after it; nothing
// else carries from one archive to the next.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/road/run_settings.h"
#include "platform/processor_count.h"

namespace qm {

// The defaults of this platform and machine.
run_settings default_settings();
// What "/j" defaults to: the processors this process may use (its affinity mask, its CPU
// quota, its Slurm job step's share), not all the machine's.
unsigned usable_processor_count();
// "Processors: 2 of 15 (the affinity mask), the default of /j#\n", or "Processors: 15, ...".
std::string processors_line(const processor_count& count);

inline constexpr const char* banner_text = "Quillmark v0.00 alpha #b19 by Orvandel\n\n";
// What --version prints: the banner's line, which stays as it is, and the package's version.
std::string version_text();
// "/cluster" outside an allocation.
inline constexpr const char* cluster_outside_allocation_message =
    "ERROR: /cluster sends archiver runs to a Slurm allocation, but the program does not run in one (no "
    "SLURM_JOB_ID): start it with sbatch or salloc, or leave out /cluster\n";
// After a switch: the allocation of "/cluster", and its CPUs as the default of /j.
void apply_allocation(run_settings& settings, const std::optional<slurm_allocation>& allocation);

// "/time:" forms: whole numbers each followed by h, m or s ("8h", "90m", "1h30m", "600s").
// Nothing for an empty, negative, zero or unitless time, or one above ten years.
std::optional<std::chrono::seconds> parse_time_budget(std::string_view text);

}  // namespace qm
