#include "pipeline/road/group_phase.h"

#include <cinttypes>
#include <map>
#include <string>

#include "assembly/group/group_pass.h"
#include "base/text_format.h"
#include "search/grouping.h"

namespace qm {
namespace fs = std::filesystem;

fs::path build_groups(archive_context& context, group_table& table, run_records& records,
                      archive_progress& progress) {
  group_pass_resume resume;
  const auto group_count = static_cast<std::uint32_t>(table.entries.size());
  resume.groups_done = records.restore_checkpoint(groups_archive(context), group_count);
  if (resume.groups_done > 0) {
    context.out.print(format_text("\nGroups 1 to %" PRIu32 " of %" PRIu32
                                  ": taken from the checkpoint of an earlier run\n",
                                  resume.groups_done, group_count));
  }
  // The chains the groups were added with, which the block stage begins from.
  const auto& restored = records.restored_chains();
  // Bounded by both counts, as fewer chains than groups may come back: with 3 groups done and 2
  // chains, the third entry keeps the chain it has.
  for (std::size_t slot = 0; slot < resume.groups_done && slot < restored.size(); ++slot) {
    table.entries[slot]->tuned_chain = restored[slot];
  }
  resume.steps = records.restore_steps(resume.groups_done);
  resume.after_group = [&](std::uint32_t done, const fs::path& groups) {
    std::vector<std::optional<method_chain>> chains;
    // Collects from slot 0, restored groups included, so each checkpoint is complete in itself and
    // does not build on the one before.
    for (std::size_t slot = 0; slot < done; ++slot) chains.push_back(table.entries[slot]->tuned_chain);
    records.save_checkpoint(done, groups, chains);
  };
  resume.after_step = [&](std::uint32_t group, const group_steps& steps) { records.save_steps(group, steps); };
  return group_pass(context, table, resume, [&](std::size_t slot) { progress.start_group(slot); });
}

void record_groups(const group_table& table, archive_report& report) {
  std::map<std::string, std::uint32_t> group_of;
  for (std::size_t slot = 0; slot < table.entries.size(); ++slot) {
    const group_entry& entry = *table.entries[slot];
    const auto number = static_cast<std::uint32_t>(slot + 1);
    report.groups.push_back({number, held_record(entry), entry.members, entry.data_bytes});
    for (const auto& member : entry.members) group_of[member] = number;
  }
  for (auto& file : report.files) file.group = group_of[file.item];
}

}  // namespace qm
