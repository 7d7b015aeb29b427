#include "assembly/blocks/block_start.h"

#include "assembly/blocks/block_chain.h"
#include "base/text_format.h"
#include "search/grouping.h"

namespace qm {

std::map<std::string, param_record> own_records(const std::vector<file_decision>& decisions) {
  std::map<std::string, param_record> records;
  for (const file_decision& decision : decisions) records.emplace(decision.item, decision.record);
  return records;
}

std::vector<block> blocks_from_groups(const group_table& table, std::uint32_t first_list_number) {
  std::vector<block> blocks;
  for (std::size_t slot = 0; slot < table.entries.size(); ++slot) {
    const group_entry& group = *table.entries[slot];
    // The chain the group pass kept for the group (also when taken from a checkpoint), or
    // else the group's record, its first file's own method, which the group was made from.
    block item{group, group.tuned_chain.value_or(record_chain(group.record)), std::nullopt,
               format_text("group %zu", slot + 1)};
    item.entry.list_number = first_list_number + static_cast<std::uint32_t>(slot);
    blocks.push_back(std::move(item));
  }
  return blocks;
}

}  // namespace qm
