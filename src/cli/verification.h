#pragma once
// Comparing the result's listing with the input's: the proof that nothing was lost or altered.
#include <string>
#include <vector>

#include "archiver/listing.h"

namespace qm {

struct verification_result {
  std::vector<std::string> differences;  // any one makes the result untrustworthy
  std::vector<std::string> warnings;     // metadata this platform cannot carry over
  bool passed() const { return differences.empty(); }
};

// Same paths, each file with the same size, CRC and modification time, the same folders
// (unless folders are skipped), no entry twice.
verification_result compare_contents(const std::vector<listing_entry>& input, const std::vector<listing_entry>& result,
                                     bool skip_dirs);

// "the first few differences; N in all", for the error message.
std::string describe_differences(const verification_result& verification, std::size_t shown = 5);

}  // namespace qm
