#include "assembly/group/recompression.h"

#include "assembly/group/group_context.h"
#include "assembly/group/group_runs.h"
#include "base/errors.h"
#include "base/text_format.h"
#include "output/progress.h"
#include "platform/file_utils.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// Runs a sweep whose smallest result becomes the best archive; returns its size.
std::uint64_t keep_smallest(group_context& group, const std::vector<trial>& trials) {
  series_tally tally;
  run_group_trials(group, trials, tally, [&](std::size_t index, const trial_outcome& outcome) {
    // The index is the trial's place in the list, so the archive is kept together with the very
    // trial that made it.
    keep_as_best(group, trials[index], outcome);
  });
  group.archive.out.clear_status_line();
  require_a_success(group, tally);
  return *tally.best;
}

}  // namespace

std::string lzma_label(std::uint8_t codec, const lzma_parameters& parameters, int fast_bytes) {
  return format_text("%s - LC:%d LP:%d PB:%d FB: %d", find_codec(codec).method, parameters.lc, parameters.lp,
                     parameters.pb, fast_bytes);
}

std::string ppmd_label(int order) { return format_text("PPMD - o:%d", order); }

// Moves the base aside when it is the best archive itself, because improvements are kept under
// that name while later trials still have to read the earlier groups. An empty path or a base
// stored elsewhere is used as it is, and backup_ then stays empty.
sweep_base::sweep_base(const group_context& group) : path_(group.earlier_groups) {
  const fs::path best = group.paths().best_archive();
  if (path_.empty() || path_ != best) return;
  backup_ = group.paths().backup_archive();
  if (!rename_replacing(best, backup_)) throw archive_error("cannot write \"" + path_text(backup_) + "\"");
  path_ = backup_;
}

sweep_base::~sweep_base() {
  if (!backup_.empty()) remove_file(backup_);
}

std::uint64_t add_group_once(group_context& group, once_codec codec) {
  const std::uint8_t codec_id = codec == once_codec::deflate ? codec_deflate : codec_bzip2;
  // One run, no choice. It reads the archive built so far and replaces it only once the
  // run has succeeded.
  const trial run = group_trial(group.source(), group_method(group, codec_method::single(codec_id)), group.earlier_groups,
                                group.paths().test_archive(), find_codec(codec_id).name, "");
  series_tally tally;
  run_group_trials(group, {run}, tally,
                   [&](std::size_t, const trial_outcome& outcome) { keep_as_best(group, run, outcome); });
  require_a_success(group, tally);
  return *tally.best;
}

std::uint64_t ppmd_order_sweep(group_context& group, value_range orders) {
  // Has to outlive the runs: the return value is computed before base is destroyed, so the backup
  // goes only after the last trial has read it.
  const sweep_base base(group);
  std::vector<trial> trials;
  for (int order = orders.first; order <= orders.last; ++order) {
    trials.push_back(group_trial(group.source(), group_method(group, codec_method::ppmd(order)), base.path(),
                                 group.paths().test_archive(), ppmd_label(order),
                                 progress_prefix(orders.share_along(order))));
  }
  return keep_smallest(group, trials);
}

void lzma_reevaluation(group_context& group) {
  const int fast_bytes = trial_fast_bytes;
  series_tally tally;  // one best for both passes: LZMA keeps a tie against LZMA2
  for (const std::uint8_t codec : {codec_lzma, codec_lzma2}) {
    // Behind some filters a reader target decodes no LZMA at all.
    if (!chain_allowed(group.settings(), group.record.filter_id, codec)) continue;
    const std::vector<lzma_parameters> slots = lzma_grid(codec);
    std::vector<trial> trials;
    std::vector<lzma_parameters> tried;
    for (const lzma_parameters& slot : slots) {
      // Never a setting the reader target cannot decode.
      if (codec == codec_lzma && !lzma_allowed(group.settings(), slot.lc, slot.lp)) continue;
      const double done = static_cast<double>(trials.size()) / static_cast<double>(slots.size());
      trials.push_back(group_trial(group.source(), group_method(group, codec_method::lzma_with(codec, slot, fast_bytes)),
                                   group.earlier_groups, group.paths().test_archive(),
                                   lzma_label(codec, slot, fast_bytes), progress_prefix(done)));
      tried.push_back(slot);
    }
    run_group_trials(group, trials, tally, [&](std::size_t index, const trial_outcome&) {
      param_record& entry = group.record;
      entry.codec_id = codec;
      entry.lc = tried[index].lc;
      entry.lp = tried[index].lp;
      entry.pb = tried[index].pb;
    });
    group.archive.out.clear_status_line();
  }
  require_a_success(group, tally);
}

std::uint64_t fast_bytes_sweep(group_context& group) {
  const param_record& entry = group.record;
  const std::uint8_t codec = entry.codec_id == codec_lzma2 ? codec_lzma2 : codec_lzma;
  const lzma_parameters parameters{entry.lc, entry.lp, entry.pb};
  const sweep_base base(group);
  std::vector<trial> trials;
  for (int fast_bytes = fast_bytes_values.first; fast_bytes <= fast_bytes_values.last; ++fast_bytes) {
    trials.push_back(group_trial(group.source(), group_method(group, codec_method::lzma_with(codec, parameters, fast_bytes)),
                                 base.path(), group.paths().test_archive(),
                                 lzma_label(codec, parameters, fast_bytes),
                                 progress_prefix(fast_bytes_values.share_before(fast_bytes))));
  }
  return keep_smallest(group, trials);
}

}  // namespace qm
