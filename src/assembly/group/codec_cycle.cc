#include "assembly/group/codec_cycle.h"

#include "assembly/group/fast_groups.h"
#include "assembly/group/group_context.h"
#include "assembly/group/recompression.h"
#include "base/errors.h"
#include "platform/file_utils.h"

namespace qm {
namespace fs = std::filesystem;

fs::path cycle_archive(const archive_paths& paths) { return paths.tagged_archive("cycle"); }

void codec_cycle(group_context& group) {
  const archive_paths& paths = group.paths();
  const fs::path best = paths.best_archive();
  const fs::path best_turn = paths.best_turn_archive();
  // Each turn adds the group to the groups before it, into the best archive; the smallest
  // turn result waits in the best turn archive, and of equal results the earlier turn stays.
  std::optional<std::uint64_t> cycle_best;
  std::optional<method_chain> cycle_chain;
  for (const std::uint8_t codec : {codec_ppmd, codec_deflate, codec_bzip2, codec_lzma}) {
    // Only codecs the reader target decodes behind the group's filter; LZMA2 always is, as
    // the filter won with it.
    const std::uint8_t checked = codec == codec_lzma ? std::uint8_t{codec_lzma2} : codec;
    if (!chain_allowed(group.settings(), group.record.filter_id, checked)) continue;
    std::uint64_t size = 0;
    switch (codec) {
      case codec_ppmd:
        size = group.settings().level.groups == group_search_plan::ordered ? fast_ppmd_search(group, true)
                                                                           : ppmd_order_sweep(group, ppmd_orders);
        break;
      case codec_deflate:
        size = add_group_once(group, once_codec::deflate);
        break;
      case codec_bzip2:
        size = add_group_once(group, once_codec::bzip2);
        break;
      default:  // the re-evaluation covers LZMA and LZMA2 alike
        if (group.settings().level.groups == group_search_plan::ordered) {
          group.record = {group.record.filter_id, group.record.delta_distance, codec_lzma2, 3, 0, 2};
          size = fast_lzma_search(group, true);
          break;
        }
        lzma_reevaluation(group);
        size = fast_bytes_sweep(group);
        break;
    }
    if (!cycle_best || size < *cycle_best) {
      if (!rename_replacing(best, best_turn)) throw archive_error("cannot write \"" + path_text(best_turn) + "\"");
      cycle_best = size;
      cycle_chain = group.kept_chain;
    } else {
      remove_file(best);
    }
  }
  const fs::path cycle = cycle_archive(paths);
  if (!rename_replacing(best_turn, cycle)) throw archive_error("cannot write \"" + path_text(cycle) + "\"");
  group.kept_chain = cycle_chain;
}

}  // namespace qm
