/*
 * Runs one search of an input: the per-file phase fills the caller's table and decisions, then the
 * group phase builds an archive from that table. When no groups were formed it stops after the
 * first phase and leaves the result path empty.
 */
#include "pipeline/search_stages.h"

#include "pipeline/file_phase.h"
#include "pipeline/group_phase.h"

namespace qm {

searched_input run_search(input_run& input, archive_context& context, run_records& records,
                          const std::vector<std::string>& items, group_table& table,
                          std::vector<file_decision>& decisions, const search_role& role) {
  searched_input searched;
  input.phases.begin(role.phase_prefix + "files");
  file_phase files_phase{context, records, input.progress, table, decisions};
  searched.files = search_items(files_phase, items, input.settings.skip_dirs);
  if (table.entries.empty()) return searched;
  input.progress.plan_groups(group_plan(table, context.settings));
  input.progress.start_groups();
  input.phases.begin(role.phase_prefix + "groups");
  searched.result = build_groups(context, table, records, input.progress, role.keep_checkpoints);
  return searched;
}

}  // namespace qm
