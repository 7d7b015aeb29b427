/*
 * Adds the groups of the table one after another to a growing archive and returns its path. Each
 * group after the first takes the result so far as its base, so the groups depend on their order.
 * For each one the heading is printed, the filter set, BCJ2 streams handled if needed, and then a
 * codec search chosen by codec, fast mode and ignore level.
 */
#include "archiver/file_utils.h"
#include "assembly/assembly.h"
#include "assembly/group_context.h"

namespace qm {
namespace fs = std::filesystem;

fs::path cycle_archive(const archive_paths& paths) { return paths.result("cycle"); }

fs::path groups_archive(const archive_context& context) {
  // Any final archive of an earlier run stays untouched until the new result is complete.
  return context.settings.ignore_level > 3 ? cycle_archive(context.paths) : context.paths.best_archive();
}

fs::path group_pass(archive_context& context, group_table& table, const group_pass_resume& resume) {
  const search_settings& settings = context.settings;
  const bool cycle = settings.ignore_level > 3;
  const fs::path result = groups_archive(context);
  const auto group_count = static_cast<std::uint32_t>(table.entries.size());
  for (std::uint32_t position = 0; position < group_count; ++position) {
    group_entry& entry = *table.entries[position];
    // With groups_done at 2, positions 0 and 1 only lose their list files, and group 3 starts from
    // the result archive, which must already hold the first two.
    if (position < resume.groups_done) {
      remove_file(context.paths.list_file(entry.list_number));
      continue;
    }
    group_context group{context, entry, position + 1, group_count};
    if (position > 0) group.earlier_groups = result;

    const std::uint64_t file_count = print_group_header(group);
    set_filter_part(group);
    const bool fast = settings.fast;
    if (entry.record.filter_id == filter_bcj2) fast ? fast_bcj2_streams(group) : tune_bcj2_streams(group);
    const bool reevaluate = settings.ignore_level > 2 || file_count > 1;

    if (cycle) {
      codec_cycle(group);
    } else {
      switch (entry.record.codec_id) {
        case codec_deflate:
          add_group_once(group, once_codec::deflate);
          break;
        case codec_bzip2:
          add_group_once(group, once_codec::bzip2);
          break;
        case codec_ppmd:
          if (fast) {
            fast_ppmd_search(group, reevaluate);
          } else if (reevaluate) {
            ppmd_order_sweep(group, ppmd_orders);
          } else {
            // For PPMd the record's lc field carries the order, so this range tries just that one
            // order.
            ppmd_order_sweep(group, {entry.record.lc, entry.record.lc});
          }
          break;
        default:
          if (fast) {
            fast_lzma_search(group, reevaluate);
            break;
          }
          // Has to come first: it rewrites the record's codec, lc, lp and pb, which
          // fast_bytes_sweep then reads.
          if (reevaluate) lzma_reevaluation(group);
          fast_bytes_sweep(group);
          break;
      }
    }
    remove_file(context.paths.list_file(entry.list_number));
    if (resume.after_group) resume.after_group(position + 1, result);
  }
  return result;
}

}  // namespace qm
