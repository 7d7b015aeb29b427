#pragma once
// Many small files in one run: a non-solid archive ("-ms=off") holds each file in a block of
// its own, so the technical listing gives every file's packed size, and one run per method
// serves a whole batch of files.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sevenzip/listing.h"

namespace qm {

// The packed size of each file of a non-solid batch archive, by its path in the listing.
// A file that is missing (the archiver could not read it), listed twice, or whose packed size
// is absent, unreadable or zero while its data is not (it shares a block) has no entry: its
// decision must come from trials of its own.
std::map<std::string, std::uint64_t> batch_packed_sizes(const std::vector<listing_entry>& entries);

}  // namespace qm
