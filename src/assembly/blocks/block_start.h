#pragma once
// Where the block stage begins: a block for each group, and each file's own method.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "assembly/blocks/block.h"
#include "search/grouping.h"
#include "search/record.h"

namespace qm {

// A block for each group, in table order, with the chain the group pass kept for it, or else
// that of the group's record (its first file's own method, which the group was made from).
// List numbers are given from first_list_number on.
std::vector<block> blocks_from_groups(const group_table& table, std::uint32_t first_list_number);

// Each file's own method (the record of its per-file decision), by item.
std::map<std::string, param_record> own_records(const std::vector<file_decision>& decisions);

}  // namespace qm
