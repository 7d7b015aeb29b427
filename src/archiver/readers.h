#pragma once
// Which readers can open an archive, judged from the methods its listing names ("l -slt"
// Method lines such as "BCJ2 LZMA2:24 LZMA:20:lc0:lp2"), never from what was asked for.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/release.h"

namespace qm {

struct reader_verdict {
  archiver_release oldest_7zip = oldest_measured_release;
  std::string oldest_7zip_needs;         // the method that needs that release, or empty
  std::vector<std::string> unreadable_by_libarchive;  // "ARM64", "LZMA lc+lp>4", in listing order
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
// Whether the target decodes the method of this listing name ("ARM64", "LZMA", ...).
bool target_reads_method(const reader_target& target, std::string_view listing_name);
// Whether the target decodes LZMA (not LZMA2) with these literal context and position bits.
bool target_reads_lzma(const reader_target& target, int lc, int lp);
// What in the verdict the target cannot decode ("ARM64, RISCV"), or nothing.
std::optional<std::string> target_refuses(const reader_target& target, const reader_verdict& verdict);
// The "-myv" release that keeps the archiver's automatic filters within the target.
archiver_release automatic_filters_release(const reader_target& target);

}  // namespace qm
