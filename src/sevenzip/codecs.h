#pragma once
// The 7-Zip codecs the search tries and the parameter ranges it walks, each named once.
#include <cstdint>
#include <string>
#include <vector>

#include "sevenzip/release.h"
#include "base/value_range.h"

namespace qm {

// The values a parameter record stores; they never change meaning.
enum codec_ids : std::uint8_t { codec_lzma2 = 0, codec_lzma = 1, codec_bzip2 = 2, codec_deflate = 3, codec_ppmd = 4 };
// Not record values: the BCJ2 stream tuning stores the main stream as it is; Deflate64 is
// never tried, but an input archive may hold it and the readers must know it.
inline constexpr std::uint8_t codec_copy = 0xFF;
inline constexpr std::uint8_t codec_deflate64 = 0xFE;

struct codec_row {
  std::uint8_t id;
  const char* name;    // in labels and group headers: "LZMA2"; listings spell it in any case ("PPMD")
  const char* method;  // the archiver's method name: "lzma2"
  archiver_release decoded_since;  // the oldest 7-Zip that decodes it (libarchive: see readers.h)
};

// 7-Zip 16.02 decodes each of them, measured as the filters were (see filter_table).
inline constexpr codec_row codec_table[] = {
    {codec_lzma2, "LZMA2", "lzma2", oldest_measured_release},
    {codec_lzma, "LZMA", "lzma", oldest_measured_release},
    {codec_bzip2, "Bzip2", "bzip2", oldest_measured_release},
    {codec_deflate, "Deflate", "deflate", oldest_measured_release},
    {codec_ppmd, "PPMd", "ppmd", oldest_measured_release},
    {codec_copy, "Copy", "Copy", oldest_measured_release},
    {codec_deflate64, "Deflate64", "deflate64", oldest_measured_release},
};

// The row of a codec id; an id no row has reads as LZMA2, the archiver's default.
const codec_row& find_codec(std::uint8_t id);

// The single method texts of the codecs that are tried with fixed parameters.
inline constexpr const char* deflate_method = "deflate:pass15:fb258";
inline constexpr const char* bzip2_method = "bzip2:pass15:d900000b";

// The PPMd model orders and the LZMA fast-bytes values the searches walk.
inline constexpr value_range ppmd_orders{2, 32};
inline constexpr value_range fast_bytes_values{5, 273};

// 7-Zip's own LZMA fast bytes and match finder at -mx=9, which a chain without its own gets.
inline constexpr int lzma_default_fast_bytes = 64;
inline constexpr const char* lzma_default_match_finder = "bt4";

struct lzma_parameters {
  std::uint8_t lc = 3;  // the archiver's defaults
  std::uint8_t lp = 0;
  std::uint8_t pb = 2;
  friend bool operator==(const lzma_parameters&, const lzma_parameters&) = default;
};

// The grid of an LZMA codec: pb and lp up to 4; LZMA2 keeps lc + lp within 4, LZMA takes
// lc up to 8.
inline constexpr int lzma_max_pb = 4;
inline constexpr int lzma_max_lp = 4;
inline constexpr int lzma2_max_lc_lp = 4;
inline constexpr int lzma_max_lc = 8;
// The largest lc of the codec's grid at any lp.
constexpr int lzma_grid_max_lc(std::uint8_t codec) { return codec == codec_lzma2 ? lzma2_max_lc_lp : lzma_max_lc; }
// Whether the slot lies in the codec's grid.
bool in_lzma_grid(std::uint8_t codec, const lzma_parameters& slot);
// The slots of the grid of an LZMA codec: pb the outer loop, lp the middle, lc the inner.
std::vector<lzma_parameters> lzma_grid(std::uint8_t codec);
// libarchive 3.6 refuses LZMA whose lc + lp is above this.
inline constexpr int libarchive_3_6_max_lc_lp = 4;

// BCJ2's two secondary streams (call and jump targets) are each packed with this coder;
// while one is tuned, the other keeps untuned_bcj2_fast_bytes.
inline constexpr const char* bcj2_stream_coder = "lzma:lc0:lp2";
inline constexpr int untuned_bcj2_fast_bytes = 128;

}  // namespace qm
