#pragma once
// Comparing the result's listing with the input's: the proof that nothing was lost or altered.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/entry_times.h"
#include "platform/runner.h"
#include "sevenzip/listing.h"
#include "sevenzip/stored_fields.h"

namespace qm {

struct verification_result {
  std::vector<std::string> differences;  // any one makes the result untrustworthy
  std::vector<std::string> warnings;
  bool passed() const { return differences.empty(); }
};

// How the result is held against the input's description.
struct comparison_rules {
  std::int64_t time_precision_ns = 0;  // how closely times must agree; 0: as listed, to the last digit
  stored_fields stored;                 // the times the result stores: a time not stored must be absent
  // What this system carries; what it does not was named before the search and is not compared.
  carried_metadata carried{.creation_times = true, .access_times = true, .unix_modes = true, .windows_attributes = true};
  // Entries whose Windows attributes the work tree could not hold (named before the search).
  std::set<std::string> attributes_not_held;
  bool metadata = true;  // false: the type, size, CRC and modification time alone (is it the same files?)
};

// Same paths, each entry of the same type (file, folder, link), each file with the same
// size and CRC (a link's CRC is its target's), the same modification, creation and access
// times, Windows attributes and Unix mode, the same folders (unless folders are skipped), no
// entry twice and none the input lacks. A time or an attribute the input does not carry is
// not compared, unless the result should not store it at all.
verification_result compare_contents(const std::vector<listing_entry>& input, const std::vector<listing_entry>& result,
                                     bool skip_dirs, const comparison_rules& rules = {});

// 7-Zip's own test of the archive, then its whole listing compared with the input's, as
// compare_contents does: a test or a listing that fails is a difference. Throws
// run_incomplete_error when a run ended without the archiver's verdict (nothing is judged),
// interrupted_error on an interrupt. The listing goes to `entries` when given.
verification_result test_against_input(runner& run, const std::string& archiver, const std::filesystem::path& archive,
                                       const std::vector<listing_entry>& input, bool skip_dirs,
                                       const comparison_rules& rules, std::vector<listing_entry>* entries = nullptr);

// A listed time ("2026-12-13 02:17:27.3450117") in nanoseconds since 1970 as listed (no
// time zone applied); nothing for an empty or unreadable text.
std::optional<std::int64_t> parse_listed_time(std::string_view text);
// The listed form of a time, to 100 ns, as the archiver prints 7z times.
std::string format_listed_time(std::int64_t nanoseconds);

// "the first few differences; N in all", for the error message.
std::string describe_differences(const verification_result& verification, std::size_t shown = 5);

}  // namespace qm
