#pragma once
// Which readers can open an archive, judged from the methods its listing names ("l -slt"
// Method lines such as "BCJ2 LZMA2:24 LZMA:20:lc0:lp2"), never from what was asked for; and
// what the readers a result must open with ("/compat#") allow the search to try.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "sevenzip/codecs.h"
#include "sevenzip/filters.h"
#include "sevenzip/release.h"

namespace qm {

// A set of codecs, one bit each (codec_bit).
using codec_mask = std::uint16_t;
constexpr codec_mask codec_bit(std::uint8_t codec_id) {
  if (codec_id == codec_copy) return codec_mask{1} << 14;
  if (codec_id == codec_deflate64) return codec_mask{1} << 15;
  return codec_id < 14 ? static_cast<codec_mask>(codec_mask{1} << codec_id) : codec_mask{0};
}
inline constexpr codec_mask lzma2_only = codec_bit(codec_lzma2);
inline constexpr codec_mask lzma_codecs = codec_bit(codec_lzma2) | codec_bit(codec_lzma);
// The codecs every reader here has: LZMA, LZMA2, Bzip2, Deflate and stored data.
inline constexpr codec_mask common_codecs =
    lzma_codecs | codec_bit(codec_bzip2) | codec_bit(codec_deflate) | codec_bit(codec_copy);
inline constexpr codec_mask every_codec = common_codecs | codec_bit(codec_ppmd) | codec_bit(codec_deflate64);

// One more than the largest filter id: a reader's filters are kept by id.
inline constexpr std::size_t filter_slots = 11;

// What one reader decodes: the codecs alone, each filter in front of which codecs, in front
// of which codecs more than one filter, how many coders one block may have, and how many
// literal context and position bits its LZMA (not LZMA2) decoder takes.
struct reader_reading {
  codec_mask codecs = 0;
  std::array<codec_mask, filter_slots> filters{};  // by filter id; 0: not at all
  codec_mask chain_codecs = 0;  // more than one filter in front of these (BCJ2 with its streams is one)
  std::size_t max_coders = 0;   // in one block: a filter or codec one each, BCJ2's streams two more
  int max_lzma_lc_lp = 0;
};

// The reading of 7-Zip of this release: each filter and codec from the release that first
// decoded it, in front of every codec, in chains of any length (filter_table, codec_table).
reader_reading seven_zip_reading(archiver_release release);

// A reader other than 7-Zip by release, with the name "/compat#" takes it by.
struct reader_profile {
  std::string_view compat_name;  // "libarchive3.7"
  std::string_view name;         // in "Opens with" and messages: "libarchive 3.7"
  reader_reading reading;
  std::string_view source;  // where the row comes from
};

// The readers people open 7z archives with besides 7-Zip, in the order "Opens with" names
// them. Measured rows (bsdtar 3.6.2, unar 1.10.1, py7zr 0.11.3 and 7-Zip 16.02 of Debian 12 and
// the npm registry, every filter in front of every codec and chains of several) are checked
// again by tests/sevenzip/reader_pairs_e2e-posix_test.cc; the others keep, where their sources
// leave it open, to what the measured release of the same reader does.
extern const std::array<reader_profile, 8> reader_profiles;

// A profile of reader_profiles by its "/compat#" name (in any case); nullptr for none.
const reader_profile* find_reader_profile(std::string_view compat_name);

// One reader a result must open with: 7-Zip of a release, or a profile.
struct reader {
  const reader_profile* profile = nullptr;             // nullptr: 7-Zip
  archiver_release release = oldest_measured_release;  // 7-Zip's
  friend bool operator==(const reader&, const reader&) = default;
};
reader_reading reading_of(const reader& which);
// "7-Zip 16.02", "libarchive 3.6".
std::string reader_name(const reader& which);

// Whether the reading decodes these filters (none, one or several, in order) in front of
// this codec; behind BCJ2 its two LZMA streams count as well.
bool reads_chain(const reader_reading& reading, const std::vector<std::uint8_t>& filter_ids, std::uint8_t codec_id);
// The oldest 7-Zip that decodes the chain: the newer of what its filter and its codec need.
archiver_release oldest_7zip_for_chain(std::uint8_t filter_id, std::uint8_t codec_id);

// What a result needs to decode: its largest LZMA or LZMA2 dictionary and its largest PPMd
// memory, as the listing gives them (7-Zip writes the dictionary it shrank to the data).
struct decode_memory {
  std::optional<std::uint64_t> dictionary;
  std::optional<std::uint64_t> ppmd_memory;
  std::uint64_t largest() const { return std::max(dictionary.value_or(0), ppmd_memory.value_or(0)); }
};

struct reader_verdict {
  archiver_release oldest_7zip = oldest_measured_release;
  std::string oldest_7zip_needs;  // the method that needs that release, or empty
  // What each profile of reader_profiles cannot decode ("ARM64", "Delta with Bzip2",
  // "LZMA lc+lp>4"), in listing order; empty where it decodes everything.
  std::array<std::vector<std::string>, std::tuple_size_v<decltype(reader_profiles)>> lacks;
  std::vector<std::string> unknown;  // methods no fact is kept for
  decode_memory memory;

  // What the reader cannot decode; empty when it opens the archive (nothing is unknown).
  std::vector<std::string> lacked_by(const reader& which) const;
  bool opens(const reader& which) const { return unknown.empty() && lacked_by(which).empty(); }
  // The profiles that open it, in the order of reader_profiles.
  std::vector<const reader_profile*> opening_profiles() const;
};

// The verdict over the Method texts of every entry of an archive.
reader_verdict judge_readers(const std::vector<std::string>& method_texts);

// "Opens with: 7-Zip 23.00 or later, SharpCompress 0.37; not libarchive 3.6 (ARM64), ...\n".
std::string opens_with_line(const reader_verdict& verdict);
// "Memory to decode: LZMA dictionary 8 MiB, PPMd 192 MiB\n".
std::string decode_memory_line(const decode_memory& memory);
// "8 MiB", "1536 KiB", "100 bytes".
std::string memory_text(std::uint64_t bytes);

// "16.02" from 1602.
std::string release_text(archiver_release release);

// The readers a result must open with ("/compat#"): every one of them.
struct reader_target {
  std::vector<reader> readers;
  static reader_target seven_zip(archiver_release release) { return {{reader{nullptr, release}}}; }
  static reader_target profile(std::string_view compat_name) { return {{reader{find_reader_profile(compat_name)}}}; }
  friend bool operator==(const reader_target&, const reader_target&) = default;
};

// "1602", "2300", ... (a release from 16.02 on), a profile's name ("libarchive", "unar"), or
// several of them joined by commas; nothing for any other text.
std::optional<reader_target> parse_reader_target(std::string_view text);
// "7-Zip 16.02", "libarchive 3.6", "The Unarchiver, libarchive 3.7".
std::string target_name(const reader_target& target);
// Whether every reader of the target decodes the chain of this filter (filter_none: none) in
// front of this codec.
bool target_reads_chain(const reader_target& target, std::uint8_t filter_id, std::uint8_t codec_id);
// Whether it decodes these filters (none, one or several, in order) in front of this codec.
bool target_reads_chain(const reader_target& target, const std::vector<std::uint8_t>& filter_ids,
                        std::uint8_t codec_id);
// Whether it decodes LZMA (not LZMA2) with these literal context and position bits.
bool target_reads_lzma(const reader_target& target, int lc, int lp);
// What in the verdict the target cannot decode ("ARM64, RISCV"), or nothing.
std::optional<std::string> target_refuses(const reader_target& target, const reader_verdict& verdict);
// The newest "-myv" release whose automatic filters the target reads at least in front of some
// codec (7-Zip adds a filter its "-myv" release lacks to no file).
archiver_release automatic_filters_release(const reader_target& target);

}  // namespace qm
