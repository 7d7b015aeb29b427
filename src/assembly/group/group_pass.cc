#include "assembly/group/group_pass.h"

#include "assembly/group/bcj2_tuning.h"
#include "assembly/group/codec_cycle.h"
#include "assembly/group/fast_groups.h"
#include "assembly/group/group_context.h"
#include "assembly/group/group_header.h"
#include "assembly/group/recompression.h"
#include "platform/file_utils.h"
#include "search/grouping.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// How a group is added, decided once for the pass and for its plan.
enum class group_routine {
  codec_cycle,
  deflate,
  bzip2,
  ppmd_sweep,
  ppmd_single,
  lzma_reevaluated,
  lzma_fast_bytes,
  fast_ppmd,
  fast_lzma
};

// several_files: whether the group's list shows more than one file (lists_several_files).
bool reevaluates(const search_settings& settings, bool several_files) {
  return settings.groups_ignore_parameters() || several_files;
}

group_routine routine_of(const search_settings& settings, const param_record& record, bool several_files) {
  if (settings.groups_ignore_codec()) return group_routine::codec_cycle;
  const bool reevaluate = reevaluates(settings, several_files);
  const bool ordered = settings.level.groups == group_search_plan::ordered;
  switch (record.codec_id) {
    case codec_deflate:
      return group_routine::deflate;
    case codec_bzip2:
      return group_routine::bzip2;
    case codec_ppmd:
      if (ordered) return group_routine::fast_ppmd;
      return reevaluate ? group_routine::ppmd_sweep : group_routine::ppmd_single;
    default:
      if (ordered) return group_routine::fast_lzma;
      return reevaluate ? group_routine::lzma_reevaluated : group_routine::lzma_fast_bytes;
  }
}

constexpr std::uint64_t ppmd_sweep_runs = ppmd_orders.count();
constexpr std::uint64_t fast_bytes_runs = fast_bytes_values.count();

// Both codecs' grids, LZMA's within what the reader target decodes, as the re-evaluation
// tries them.
std::uint64_t reevaluation_runs(const search_settings& settings) {
  std::uint64_t runs = lzma_grid(codec_lzma2).size();
  for (const lzma_parameters& slot : lzma_grid(codec_lzma)) {
    if (lzma_allowed(settings, slot.lc, slot.lp)) ++runs;
  }
  return runs;
}

// The ordered searches of /fast stop when nothing improves, so their length is not known
// ahead; these are typical counts (coarse points, then about two halvings per step), enough
// for an estimate. A sampled search adds its runs on the whole group.
constexpr std::uint64_t ordered_fast_bytes_runs = 16;
constexpr std::uint64_t ordered_ppmd_runs = 10;
constexpr std::uint64_t ordered_parameter_runs = 20;  // lc, lp and pb, one step at a time
constexpr std::uint64_t fast_confirm_runs = 2;

std::uint64_t fast_routine_runs(group_routine routine, bool reevaluate) {
  switch (routine) {
    case group_routine::fast_ppmd:
      return (reevaluate ? ordered_ppmd_runs : 1) + fast_confirm_runs;
    case group_routine::fast_lzma:
      return (reevaluate ? ordered_parameter_runs : 0) + ordered_fast_bytes_runs + fast_confirm_runs;
    default:
      return 0;
  }
}

}  // namespace

std::uint64_t planned_group_runs(const search_settings& settings, const group_entry& entry) {
  const param_record& record = entry.record;
  const bool several_files = lists_several_files(entry);
  const bool ordered = settings.level.groups == group_search_plan::ordered;
  std::uint64_t runs = 0;
  if (record.filter_id == filter_bcj2) runs = ordered ? 2 * ordered_fast_bytes_runs : 2 * fast_bytes_runs;
  const group_routine routine = routine_of(settings, record, several_files);
  switch (routine) {
    case group_routine::codec_cycle: {
      // The cycle's turns, but those of codecs the reader target cannot decode behind the
      // group's filter (LZMA's turn always comes: LZMA2 won behind it).
      const auto turn = [&](std::uint8_t codec, std::uint64_t turn_runs) {
        return chain_allowed(settings, record.filter_id, codec) ? turn_runs : 0;
      };
      if (ordered) {
        return runs + turn(codec_ppmd, fast_routine_runs(group_routine::fast_ppmd, true)) + turn(codec_deflate, 1) +
               turn(codec_bzip2, 1) + fast_routine_runs(group_routine::fast_lzma, true);
      }
      return runs + turn(codec_ppmd, ppmd_sweep_runs) + turn(codec_deflate, 1) + turn(codec_bzip2, 1) +
             reevaluation_runs(settings) + fast_bytes_runs;
    }
    case group_routine::deflate:
    case group_routine::bzip2:
    case group_routine::ppmd_single:
      return runs + 1;
    case group_routine::ppmd_sweep:
      return runs + ppmd_sweep_runs;
    case group_routine::lzma_reevaluated:
      return runs + reevaluation_runs(settings) + fast_bytes_runs;
    case group_routine::lzma_fast_bytes:
      return runs + fast_bytes_runs;
    case group_routine::fast_ppmd:
    case group_routine::fast_lzma:
      return runs + fast_routine_runs(routine, reevaluates(settings, several_files));
  }
  return runs;
}

fs::path groups_archive(const archive_context& context) {
  // Any final archive of an earlier run stays untouched until the new result is complete.
  return context.settings.groups_ignore_codec() ? cycle_archive(context.paths) : context.paths.best_archive();
}

fs::path group_pass(archive_context& context, group_table& table, const group_pass_resume& resume,
                    const on_group_start& on_start) {
  const search_settings& settings = context.settings;
  const fs::path result = groups_archive(context);
  const auto group_count = static_cast<std::uint32_t>(table.entries.size());
  // Checkpoints only of what a run without failed trials makes too: after a group lost a
  // trial, a resume starts before it, so that the same command ends with the same archive.
  bool keep_checkpoints = true;
  for (std::uint32_t position = 0; position < group_count; ++position) {
    group_entry& entry = *table.entries[position];
    if (position < resume.groups_done) {
      remove_file(context.paths.list_file(entry.list_number));
      continue;
    }
    group_context group{context, entry, group_count};
    if (position > 0) group.earlier_groups = result;
    if (on_start) on_start(position);

    print_group_header(group);
    const bool several_files = lists_several_files(entry);
    set_filter_part(group);
    const group_routine routine = routine_of(settings, group.record, several_files);

    // The steps that write no archive are checkpointed one by one: a long group interrupted
    // late goes on after its last finished step.
    std::uint32_t steps_done = 0;
    if (position == resume.groups_done && resume.steps) {
      steps_done = resume.steps->steps_done;
      group.record = resume.steps->record;
      group.chain.bcj2_stream_fast_bytes = resume.steps->bcj2_fast_bytes;
    }
    std::uint32_t step = 0;
    const auto run_step = [&](const char* name, const std::function<void()>& work) {
      ++step;
      if (step <= steps_done) {
        context.out.print(std::string(name) + ": taken from the checkpoint of an earlier run\n");
        return;
      }
      work();
      if (group.lost_a_trial) keep_checkpoints = false;
      if (resume.after_step && keep_checkpoints) {
        resume.after_step(position, {step, group.record, group.chain.bcj2_stream_fast_bytes});
      }
    };

    if (group.record.filter_id == filter_bcj2) {
      if (settings.level.groups == group_search_plan::ordered) {
        fast_bcj2_streams(group);
      } else {
        run_step("BCJ2 streams", [&] { tune_bcj2_streams(group); });
        group.chain.filter = {filter_bcj2, 0};  // as the tuning leaves it, also when taken from a checkpoint
      }
    }

    switch (routine) {
      case group_routine::codec_cycle:
        codec_cycle(group);
        break;
      case group_routine::deflate:
        add_group_once(group, once_codec::deflate);
        break;
      case group_routine::bzip2:
        add_group_once(group, once_codec::bzip2);
        break;
      case group_routine::ppmd_sweep:
        ppmd_order_sweep(group, ppmd_orders);
        break;
      case group_routine::ppmd_single:
        ppmd_order_sweep(group, {group.record.ppmd_order(), group.record.ppmd_order()});
        break;
      case group_routine::lzma_reevaluated:
        run_step("Re-evaluation", [&] { lzma_reevaluation(group); });
        fast_bytes_sweep(group);
        break;
      case group_routine::lzma_fast_bytes:
        fast_bytes_sweep(group);
        break;
      case group_routine::fast_ppmd:
        fast_ppmd_search(group, reevaluates(settings, several_files));
        break;
      case group_routine::fast_lzma:
        fast_lzma_search(group, reevaluates(settings, several_files));
        break;
    }
    remove_file(context.paths.list_file(entry.list_number));
    entry.tuned_chain = group.kept_chain;
    if (group.lost_a_trial) keep_checkpoints = false;
    if (resume.after_group && keep_checkpoints) resume.after_group(position + 1, result);
  }
  return result;
}

}  // namespace qm
