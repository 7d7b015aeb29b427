#pragma once
// Shards: one run of several that each search a fixed share of an archive's files, on one
// machine or many, without talking to each other; a whole run then finds every record.
#include <cstdint>
#include <string>
#include <vector>

#include "sevenzip/listing.h"
#include "pipeline/road/run_settings.h"

namespace qm {

// "shard i of N" for a shard run, empty for a whole run.
std::string shard_tag(const run_settings& settings);

// The share of shard `index` of `count`: the files of the archive's listing (folders do
// not count), in listing order and numbered from 0; file k belongs to shard k mod count.
std::vector<std::string> shard_share(const std::vector<listing_entry>& entries, std::uint32_t index,
                                     std::uint32_t count);

}  // namespace qm
