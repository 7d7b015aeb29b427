#include "search/codec_search.h"

#include <optional>

#include "base/errors.h"
#include "platform/file_utils.h"
#include "search/file_trial.h"

namespace qm {
namespace {

struct codec_choice {
  std::uint8_t codec_id;
  std::uint8_t lc = 0;
  std::uint8_t lp = 0;
  std::uint8_t pb = 0;
};

void record_choice(param_record& record, const codec_choice& choice) {
  record.codec_id = choice.codec_id;
  record.lc = choice.lc;
  record.lp = choice.lp;
  record.pb = choice.pb;
}

// The default search has never run the slot lc 2, lp 1, pb 3 and keeps its decisions
// exactly: running the slot could let it win files that another slot wins now, and so
// change their records and archives. The slot still counts for the progress, so that the
// figures stay the same too.
bool skipped_slot(const lzma_parameters& slot) { return slot == lzma_parameters{2, 1, 3}; }

// The per-file switches of a codec trial around its method text.
class codec_trials {
 public:
  codec_trials(const archive_context& context, const std::string& item, const filter_choice& filter)
      : context_(context), item_(item), filter_(filter) {}

  // Behind the file's winning filter, BCJ2 with its default streams.
  void add(const codec_method& codec, std::string label, const codec_choice& choice, std::string prefix = {}) {
    const method_chain chain{filter_, codec, {}};
    const compression_run run{auto_filter_off::after_threads, true, false, chain.switches(context_.settings), {}};
    trials.push_back(file_trial(context_, item_, run, std::move(label), std::move(prefix)));
    choices.push_back(choice);
  }

  std::vector<trial> trials;
  std::vector<codec_choice> choices;

 private:
  const archive_context& context_;
  const std::string& item_;
  filter_choice filter_;
};

std::string grid_label(const char* codec, const lzma_parameters& slot) {
  return std::string(codec) + " LC:" + std::to_string(slot.lc) + " LP:" + std::to_string(slot.lp) +
         " PB:" + std::to_string(slot.pb);
}

bool ppmd_allowed(const archive_context& context, const std::string& item) {
  if (!context.settings.ppmd_limit_bytes()) return true;
  const auto path = context.paths.item(item);
  const auto size = try_measure_size(path);
  if (!size) fatal_size_failure("Cannot open \"" + path_text(path) + "\".\n");
  return context.settings.ppmd_within_limit(*size);
}

// size + offset < best, without wrapping: an offset above best lets nothing win.
bool beats_with_offset(std::uint64_t size, std::uint64_t best, std::int64_t offset) {
  if (offset >= 0) return size < best && best - size > static_cast<std::uint64_t>(offset);
  return size < best || size - best < static_cast<std::uint64_t>(-offset);
}

struct grid_rules {
  std::uint8_t codec;  // codec_lzma2 or codec_lzma
  std::uint8_t recorded_codec;
  std::int64_t offset;    // what a trial must beat the best by
  bool offset_until_win;  // the offset applies only until the grid's first win
  bool first_win_ends;    // level 3: leave the grid at its first win
};

// Walks the slots (pb outer, lp middle, lc inner) of one grid. Returns true when a trial won.
bool run_grid(archive_context& context, const std::string& item, param_record& record, std::uint64_t& best_size,
              const grid_rules& rules) {
  // Behind some filters a reader target decodes no LZMA at all.
  if (!chain_allowed(context.settings, record.filter_id, rules.codec)) return false;
  const std::vector<lzma_parameters> slots = lzma_grid(rules.codec);
  codec_trials grid(context, item, record.filter());
  for (std::size_t index = 0; index < slots.size(); ++index) {
    const lzma_parameters& slot = slots[index];
    if (skipped_slot(slot)) continue;
    // A slot the reader target cannot decode is never run; it still counts for the progress.
    if (rules.codec == codec_lzma && !lzma_allowed(context.settings, slot.lc, slot.lp)) continue;
    grid.add(codec_method::lzma_with(rules.codec, slot, trial_fast_bytes),
             grid_label(find_codec(rules.codec).name, slot), {rules.recorded_codec, slot.lc, slot.lp, slot.pb},
             progress_prefix(index, slots.size()));
  }
  bool won = false;
  context.engine.run_series(grid.trials, [&](std::size_t index, const trial& work, const trial_outcome& outcome) {
    const std::int64_t offset = rules.offset_until_win && won ? 0 : rules.offset;
    if (!trial_succeeded(context.out, work, outcome) || !beats_with_offset(outcome.size, best_size, offset)) {
      return verdict::go_on;
    }
    won = true;
    record_choice(record, grid.choices[index]);
    best_size = outcome.size;
    context.out.print(best_line("-->", work.label, true, outcome.size));
    return rules.first_win_ends ? verdict::stop : verdict::go_on;
  });
  return won;
}

}  // namespace

void codec_search(archive_context& context, const std::string& item, param_record& record, std::uint64_t& best_size) {
  const search_settings& settings = context.settings;
  // The archiver's defaults, with which the filter trials ran.
  record_choice(record, {codec_lzma2, lzma_parameters{}.lc, lzma_parameters{}.lp, lzma_parameters{}.pb});
  if (settings.groups_ignore_codec()) return;

  codec_trials codecs(context, item, record.filter());
  // Only what the reader target decodes behind the file's filter.
  const auto allowed = [&](std::uint8_t codec) { return chain_allowed(settings, record.filter_id, codec); };
  if (!settings.no_deflate && allowed(codec_deflate)) {
    codecs.add(codec_method::single(codec_deflate), find_codec(codec_deflate).name, {codec_deflate});
  }
  if (!settings.no_exe_ppmd) {
    if (!settings.no_bzip2 && allowed(codec_bzip2)) codecs.add(codec_method::single(codec_bzip2), find_codec(codec_bzip2).name, {codec_bzip2});
    if (allowed(codec_ppmd) && ppmd_allowed(context, item)) {
      for (int order = ppmd_orders.first; order <= ppmd_orders.last; ++order) {
        codecs.add(codec_method::ppmd(order), std::string(find_codec(codec_ppmd).name) + " Order:" + std::to_string(order),
                   {codec_ppmd, static_cast<std::uint8_t>(order)}, progress_prefix(ppmd_orders.share_before(order)));
      }
    }
  }
  context.engine.run_series(codecs.trials, [&](std::size_t index, const trial& work, const trial_outcome& outcome) {
    if (!trial_succeeded(context.out, work, outcome) || outcome.size >= best_size) return verdict::go_on;
    record_choice(record, codecs.choices[index]);
    best_size = outcome.size;
    context.out.print(best_line("-->", work.label, true, outcome.size));
    return verdict::go_on;
  });
  // The grids only try to win the file back from Deflate, Bzip2 or PPMd.
  if (record.codec_id == codec_lzma2 || record.codec_id == codec_lzma) return;

  const bool parameters_ignored = settings.groups_ignore_parameters();
  // While another codec holds the best, an LZMA2 trial must beat it by the offset.
  const bool lzma2_won = run_grid(context, item, record, best_size,
                                  {codec_lzma2, codec_lzma2, settings.lzma_offset, true, parameters_ignored});

  // The LZMA grid's offset is fixed when it starts. At level 3 LZMA is recorded as LZMA2,
  // so that files of both kinds share a group.
  run_grid(context, item, record, best_size,
           {codec_lzma, parameters_ignored ? codec_lzma2 : codec_lzma, lzma2_won ? 0 : settings.lzma_offset, false,
            parameters_ignored});
}

}  // namespace qm
