#pragma once
// The settings that shape the trials of the per-file search and the group assembly. The
// command line fills them; nothing below it knows how.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sevenzip/filters.h"
#include "sevenzip/readers.h"
#include "sevenzip/search_level.h"
#include "sevenzip/stored_fields.h"

namespace qm {

// The fast bytes of the per-file trials and of the groups' re-evaluation ("/fb#" shows it in
// the usage text; nothing changes it).
inline constexpr int trial_fast_bytes = 5;

struct search_settings {
  std::string archiver_path;
  std::string dictionary = "512m";
  std::string match_cycles = "4294967295";
  std::string ppmd_memory = "2048m";
  std::int32_t lzma_offset = 0;
  std::int32_t ignore_level = 3;    // "/z#": what the grouping ignores; read it through the two below
  std::int32_t ppmd_limit_mb = -1;  // -1: no limit
  filter_set skipped_filters;       // by filter id
  bool no_exe_ppmd = false, no_deflate = false, no_bzip2 = false;
  // How thoroughly the searches search: the default, or "/fast" (batches, content hints and
  // ordered searches instead of every trial).
  search_level level = level_of(level_id::full);
  // "/compat#": the reader the result must open with; no method it lacks is ever tried.
  std::optional<reader_target> compat;
  // The times of its entries the input stores: every run whose archive may become the
  // result stores the same (the per-file trials and /fast's batches measure files alone).
  stored_fields entry_fields;
  // "/dm#": the most memory a result may need to decode (its dictionaries and PPMd memories).
  std::optional<std::uint64_t> decode_memory_cap;

  // The dictionary and PPMd memory every trial is given: "/d#" and "/p#", each within the cap
  // as 7-Zip writes it (the text as given where it already is).
  std::string trial_dictionary() const;
  std::string trial_ppmd_memory() const;

  bool skips(std::uint8_t filter_id) const { return skipped_filters.test(filter_id); }
  // "/Lppm#": PPMd is tried only on data of at most so many bytes; nothing when no limit was given.
  std::optional<std::uint64_t> ppmd_limit_bytes() const {
    if (ppmd_limit_mb < 0) return std::nullopt;
    return static_cast<std::uint64_t>(ppmd_limit_mb) << 20;
  }
  bool ppmd_within_limit(std::uint64_t bytes) const {
    const auto limit = ppmd_limit_bytes();
    return !limit || bytes <= *limit;
  }
  // Level 3 and above: groups agree in filter and codec alone, LZMA and LZMA2 counting as
  // one, so a file's codec parameters (lc, lp, pb, a PPMd order) part no groups; each group
  // tunes its own.
  bool groups_ignore_parameters() const { return ignore_level > 2; }
  // Level 4 and above: groups agree in their filter alone; the per-file search tries no
  // codec, and each group tries them all.
  bool groups_ignore_codec() const { return ignore_level > 3; }
};

// What leaves codecs out of the per-file search ("/noexeppm", "/nodeflate", "/nobzip"; the
// switch table, cli/switches.cc, names them): the flag, its name in the records' settings key,
// which lists the set flags in this order, and in the report.
struct codec_skip {
  bool search_settings::*flag;
  std::string_view key_name;  // in the records' settings key
  std::string_view report_name;
};
// "/noexeppm" leaves out PPMd and Bzip2 for every file, whatever its filter, although its
// usage line speaks of executable filters: so it always did, and records were made so.
inline constexpr codec_skip codec_skips[] = {
    {&search_settings::no_exe_ppmd, "exeppm", "PPMd and Bzip2"},
    {&search_settings::no_deflate, "deflate", "Deflate"},
    {&search_settings::no_bzip2, "bzip2", "Bzip2"},
};

// Whether the run may try a chain of this filter (filter_none: no filter) in front of this
// codec: every chain unless a reader target cannot decode it.
bool chain_allowed(const search_settings& settings, std::uint8_t filter_id, std::uint8_t codec_id);
// Whether it may try these filters (none, one or several, in order) in front of this codec.
bool chain_allowed(const search_settings& settings, const std::vector<std::uint8_t>& filter_ids,
                   std::uint8_t codec_id);
// Whether it may try LZMA (not LZMA2) with these literal context and position bits.
bool lzma_allowed(const search_settings& settings, int lc, int lp);
// Why a finished archive of this verdict may not be the result, for "it ..." or "the result
// ...": "holds ARM64, which libarchive 3.6 cannot decode", "needs 64 MiB to decode, more than
// /dm16m allows"; nothing when the reader target and the cap on decoding memory allow it.
std::optional<std::string> result_refusal(const search_settings& settings, const reader_verdict& verdict);

}  // namespace qm
