#pragma once
// Which readers can open an archive, judged from the methods its listing names ("l -slt"
// Method lines such as "BCJ2 LZMA2:24 LZMA:20:lc0:lp2"), never from what was asked for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sevenzip/codecs.h"
#include "sevenzip/filters.h"
#include "sevenzip/release.h"

namespace qm {

// A coder chain of one filter (filter_none: no filter) in front of one codec.
struct method_pair {
  std::uint8_t filter_id;
  std::uint8_t codec_id;
};

// The pairs libarchive 3.6 extracts; no other pair. It reads some filters only in front of
// some codecs, and some pairs only on some data (ARM, ARMT, IA64, PPC and SPARC in front of
// LZMA, BCJ in front of PPMd: "Damaged 7-Zip archive" on some file sizes), so a pair is
// listed only when every sample of the measurement came back whole. Measured by extracting
// an archive of each pair (made by 7-Zip 26.02, BCJ2 with its two LZMA streams) with
// libarchive 3.6.2 ("bsdtar" of Debian 12); the test that makes and reads them all is
// tests/archiver/reader_pairs_e2e-posix_test.cc.
inline constexpr method_pair libarchive_3_6_pairs[] = {
    {filter_none, codec_lzma2},  {filter_none, codec_lzma},    {filter_none, codec_bzip2},
    {filter_none, codec_deflate}, {filter_none, codec_ppmd},   {filter_none, codec_copy},
    {filter_bcj2, codec_lzma2},  {filter_bcj2, codec_lzma},    {filter_bcj2, codec_bzip2},
    {filter_bcj2, codec_deflate}, {filter_bcj2, codec_ppmd},   {filter_bcj2, codec_copy},
    {filter_bcj, codec_lzma2},   {filter_bcj, codec_lzma},     {filter_bcj, codec_bzip2},
    {filter_bcj, codec_deflate}, {filter_bcj, codec_copy},
    {filter_arm, codec_lzma2},   {filter_armt, codec_lzma2},   {filter_ia64, codec_lzma2},
    {filter_ppc, codec_lzma2},   {filter_sparc, codec_lzma2},
    {filter_delta, codec_lzma2}, {filter_delta, codec_lzma},
};

// How many filters libarchive 3.6 decodes in front of one codec: one ("The file content is
// encoded with many filters, but currently not supported" for two; BCJ2 with its two LZMA
// streams is one). Every 7-Zip decodes every chain it writes, however many filters it holds.
inline constexpr std::size_t libarchive_3_6_max_filters = 1;

// Whether libarchive 3.6 extracts the chain of this filter in front of this codec; behind
// BCJ2 its two LZMA streams count as well.
bool libarchive_3_6_reads_chain(std::uint8_t filter_id, std::uint8_t codec_id);
// The oldest 7-Zip that decodes the chain: the newer of what its filter and its codec need.
archiver_release oldest_7zip_for_chain(std::uint8_t filter_id, std::uint8_t codec_id);

struct reader_verdict {
  archiver_release oldest_7zip = oldest_measured_release;
  std::string oldest_7zip_needs;         // the method that needs that release, or empty
  // "ARM64", "Delta with Bzip2", "LZMA lc+lp>4", in listing order
  std::vector<std::string> unreadable_by_libarchive;
  std::vector<std::string> unknown;      // methods no fact is kept for
  bool libarchive_reads() const { return unreadable_by_libarchive.empty() && unknown.empty(); }
};

// The verdict over the Method texts of every entry of an archive.
reader_verdict judge_readers(const std::vector<std::string>& method_texts);

// "Opens with: 7-Zip 23.00 or later; not libarchive 3.6 (ARM64)\n".
std::string opens_with_line(const reader_verdict& verdict);

// "16.02" from 1602.
std::string release_text(archiver_release release);

// The reader a result must open with ("/compat#"): a 7-Zip release, or libarchive 3.6.
struct reader_target {
  bool libarchive = false;
  archiver_release release = oldest_measured_release;  // when not libarchive
  friend bool operator==(const reader_target&, const reader_target&) = default;
};

// "1602", "2300", ... (a release from 16.02 on) or "libarchive"; nothing for any other text.
std::optional<reader_target> parse_reader_target(std::string_view text);
// "7-Zip 16.02", "libarchive 3.6".
std::string target_name(const reader_target& target);
// Whether the target decodes the chain of this filter (filter_none: none) in front of this codec.
bool target_reads_chain(const reader_target& target, std::uint8_t filter_id, std::uint8_t codec_id);
// Whether it decodes these filters (none, one or several, in order) in front of this codec:
// each filter with the codec, and as many filters in one chain.
bool target_reads_chain(const reader_target& target, const std::vector<std::uint8_t>& filter_ids,
                        std::uint8_t codec_id);
// Whether the target decodes LZMA (not LZMA2) with these literal context and position bits.
bool target_reads_lzma(const reader_target& target, int lc, int lp);
// What in the verdict the target cannot decode ("ARM64, RISCV"), or nothing.
std::optional<std::string> target_refuses(const reader_target& target, const reader_verdict& verdict);
// The "-myv" release that keeps the archiver's automatic filters within the target.
archiver_release automatic_filters_release(const reader_target& target);

}  // namespace qm
