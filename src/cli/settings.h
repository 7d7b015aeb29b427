#pragma once
// Everything taken from the command line. A switch changes these settings for the
// archives named after it; nothing else carries from one archive to the next.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "archiver/readers.h"

namespace qm {

struct run_settings {
  std::string archiver_path;  // default: default_archiver_path()
  std::string dictionary = "512m";
  std::string match_cycles = "4294967295";
  std::string ppmd_memory = "2048m";
  std::string fast_bytes = "5";   // no switch sets it
  std::string solid_text = "on";  // shown in the usage text only
  std::int32_t lzma_offset = 0;
  std::int32_t ignore_level = 3;
  std::int32_t ppmd_limit_mb = -1;  // -1: no limit
  unsigned jobs = 1;                // archiver runs at once
  bool skip_dirs = false;
  bool show_timing = false;  // "/timing": how much of the wall time was the program's own
  bool quiet = false;           // "/q": only warnings, errors and the summary lines
  bool force_progress = false;  // "/progress": progress figures even when the output is no terminal
  bool fast = false;            // "/fast": batches, content hints and ordered searches instead of every trial
  bool keep_records = false;  // "/keep": the records files stay after a good run
  // "/shard:i/N": search only share i of N of the files, write their records, make no
  // archive. shard_count 0: a whole run.
  std::uint32_t shard_index = 0;
  std::uint32_t shard_count = 0;
  bool no_bcj2 = false, no_bcj = false, no_arm64 = false, no_arm = false, no_armt = false;
  bool no_riscv = false, no_ia64 = false, no_ppc = false, no_sparc = false, no_delta = false;
  bool no_exe_ppmd = false, no_deflate = false, no_bzip2 = false;
  // "/compat#": the reader the result must open with; no method it lacks is ever tried.
  std::optional<reader_target> compat;
};

// Whether the run may try a method (its listing name: "ARM64", "LZMA", "PPMD"): every
// method unless a reader target lacks it.
bool method_allowed(const run_settings& settings, std::string_view listing_name);
// The same for LZMA (not LZMA2) with these literal context and position bits.
bool lzma_allowed(const run_settings& settings, int lc, int lp);

// The defaults of this platform and machine.
run_settings default_settings();
std::string default_archiver_path();
unsigned logical_processors();

enum class switch_effect { applied, ignored, not_implemented, invalid };

// Applies one argument that begins with "/". "/txz" gives not_implemented; a "/shard"
// whose numbers do not make sense gives invalid.
switch_effect apply_switch(std::string_view argument, run_settings& settings);

inline constexpr const char* banner_text = "Quillmark v0.00 alpha #b19 by Orvandel\n\n";
inline constexpr const char* txz_message = "ERROR: This switch is not yet fully implemented . . .";
inline constexpr const char* compat_message =
    "ERROR: /compat# takes a 7-Zip release as its -myv switch writes it (1602 for 16.02, 2300, 2403; none older "
    "than 1602) or libarchive\n";

std::string usage_text(std::string_view program_name, const run_settings& defaults);

// How many leading record bytes must agree at a level: 6 - z, kept within the record
// (levels below 0 compare all six bytes, levels above 6 none).
std::size_t compared_bytes(std::int32_t ignore_level);

}  // namespace qm
