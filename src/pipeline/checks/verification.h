#pragma once
// Comparing the result's listing with the input's: the proof that nothing was lost or altered.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runner.h"
#include "sevenzip/listing.h"

namespace qm {

struct verification_result {
  std::vector<std::string> differences;  // any one makes the result untrustworthy
  std::vector<std::string> warnings;     // metadata this platform cannot carry over
  bool passed() const { return differences.empty(); }
};

// Same paths, each file with the same size, CRC and modification time, the same folders
// (unless folders are skipped), no entry twice. Times are compared to within
// time_precision_ns (0: as listed, to the last digit); a time or an attribute the input
// does not carry is not compared.
verification_result compare_contents(const std::vector<listing_entry>& input, const std::vector<listing_entry>& result,
                                     bool skip_dirs, std::int64_t time_precision_ns = 0);

// 7-Zip's own test of the archive, then its whole listing compared with the input's, as
// compare_contents does: a test or a listing that fails is a difference. Throws
// run_incomplete_error when a run ended without the archiver's verdict (nothing is judged),
// interrupted_error on an interrupt. The listing goes to `entries` when given.
verification_result test_against_input(runner& run, const std::string& archiver, const std::filesystem::path& archive,
                                       const std::vector<listing_entry>& input, bool skip_dirs,
                                       std::int64_t time_precision_ns, std::vector<listing_entry>* entries = nullptr);

// A listed time ("2026-12-13 02:17:27.3450117") in nanoseconds since 1970 as listed (no
// time zone applied); nothing for an empty or unreadable text.
std::optional<std::int64_t> parse_listed_time(std::string_view text);
// The listed form of a time, to 100 ns, as the archiver prints 7z times.
std::string format_listed_time(std::int64_t nanoseconds);

// "the first few differences; N in all", for the error message.
std::string describe_differences(const verification_result& verification, std::size_t shown = 5);

}  // namespace qm
