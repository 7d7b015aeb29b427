#include "search/search.h"

#include <optional>

#include "archiver/errors.h"
#include "archiver/file_utils.h"
#include "search/file_trial.h"

namespace qm {
namespace {

constexpr int first_ppmd_order = 2;
constexpr int last_ppmd_order = 32;
constexpr std::uint8_t max_pb = 4;
constexpr std::uint8_t max_lp = 4;
constexpr std::uint8_t lzma2_lc_lp_sum = 4;  // LZMA2 allows lc + lp up to 4
constexpr std::uint8_t max_lzma_lc = 8;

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

// The slot lc 2, lp 1, pb 3 is never run in the grids; it still counts for the progress.
bool skipped_slot(const codec_choice& slot) { return slot.lc == 2 && slot.lp == 1 && slot.pb == 3; }

// The per-file switches of a codec trial around its method text.
class codec_trials {
 public:
  codec_trials(const archive_context& context, const std::string& item, const file_search_state& state)
      : context_(context), item_(item), state_(state) {}

  void add(const std::string& codec_method, std::string label, const codec_choice& choice, std::string prefix = {}) {
    std::vector<std::string> switches = {"-mx=9", "-mmt=off"};
    if (state_.mf_off) switches.push_back("-mf=off");
    switches.push_back("-ms=on");
    for (auto& arg : method_chain(state_.filter_prefix, codec_method)) switches.push_back(std::move(arg));
    if (state_.bcj2_streams) {
      switches.insert(switches.end(), state_.bcj2_streams_args.begin(), state_.bcj2_streams_args.end());
    }
    trials.push_back(file_trial(context_, item_, switches, std::move(label), std::move(prefix)));
    choices.push_back(choice);
  }

  std::vector<trial> trials;
  std::vector<codec_choice> choices;

 private:
  const archive_context& context_;
  const std::string& item_;
  const file_search_state& state_;
};

std::string lzma_method(const char* codec, const codec_choice& slot, const run_settings& settings) {
  return std::string(codec) + ":lc" + std::to_string(slot.lc) + ":lp" + std::to_string(slot.lp) + ":pb" +
         std::to_string(slot.pb) + ":fb" + settings.fast_bytes + ":d" + settings.dictionary + ":mc" +
         settings.match_cycles;
}

std::string grid_label(const char* codec, const codec_choice& slot) {
  return std::string(codec) + " LC:" + std::to_string(slot.lc) + " LP:" + std::to_string(slot.lp) +
         " PB:" + std::to_string(slot.pb);
}

// PPMd runs only for files up to this many bytes; nothing when no limit was given.
std::optional<std::uint64_t> ppmd_limit_bytes(const run_settings& settings) {
  if (settings.ppmd_limit_mb < 0) return std::nullopt;
  return static_cast<std::uint64_t>(settings.ppmd_limit_mb) << 20;
}

bool ppmd_allowed(const archive_context& context, const std::string& item) {
  const auto limit = ppmd_limit_bytes(context.settings);
  if (!limit) return true;
  const auto path = context.paths.item(item);
  const auto size = try_measure_size(path);
  if (!size) fatal_size_failure("Cannot open \"" + path_text(path) + "\".\n");
  return *size <= *limit;
}

// The slots of a grid: pb the outer loop, lp the middle, lc the inner. LZMA2 keeps
// lc + lp within 4; LZMA takes lc up to 8.
std::vector<codec_choice> grid_slots(bool lzma2) {
  std::vector<codec_choice> slots;
  for (std::uint8_t pb = 0; pb <= max_pb; ++pb) {
    for (std::uint8_t lp = 0; lp <= max_lp; ++lp) {
      const int last_lc = lzma2 ? lzma2_lc_lp_sum - lp : max_lzma_lc;
      for (std::uint8_t lc = 0; lc <= last_lc; ++lc) slots.push_back({codec_lzma2, lc, lp, pb});
    }
  }
  return slots;
}

// size + offset < best, without wrapping: an offset above best lets nothing win.
bool beats_with_offset(std::uint64_t size, std::uint64_t best, std::int64_t offset) {
  if (offset >= 0) return size < best && best - size > static_cast<std::uint64_t>(offset);
  return size < best || size - best < static_cast<std::uint64_t>(-offset);
}

struct grid_rules {
  const char* codec;  // "lzma2" or "lzma"
  const char* label;  // "LZMA2" or "LZMA"
  bool lzma2;
  std::uint8_t recorded_codec;
  std::int64_t offset;    // what a trial must beat the best by
  bool offset_until_win;  // the offset applies only until the grid's first win
  bool first_win_ends;    // level 3: leave the grid at its first win
};

// Walks the slots (pb outer, lp middle, lc inner) of one grid. Returns true when a trial won.
bool run_grid(archive_context& context, const std::string& item, param_record& record, file_search_state& state,
              const std::vector<codec_choice>& slots, const grid_rules& rules) {
  codec_trials grid(context, item, state);
  for (std::size_t index = 0; index < slots.size(); ++index) {
    if (skipped_slot(slots[index])) continue;
    // A slot the reader target cannot decode is never run; it still counts for the progress.
    if (!rules.lzma2 && !lzma_allowed(context.settings, slots[index].lc, slots[index].lp)) continue;
    codec_choice recorded = slots[index];
    recorded.codec_id = rules.recorded_codec;
    grid.add(lzma_method(rules.codec, slots[index], context.settings), grid_label(rules.label, slots[index]), recorded,
             progress_prefix(index, slots.size()));
  }
  bool won = false;
  context.engine.run_series(grid.trials, [&](std::size_t index, const trial& work, const trial_outcome& outcome) {
    state.label = work.label;
    const std::int64_t offset = rules.offset_until_win && won ? 0 : rules.offset;
    if (!trial_succeeded(context.out, work, outcome) || !beats_with_offset(outcome.size, state.best_size, offset)) {
      return verdict::go_on;
    }
    won = true;
    record_choice(record, grid.choices[index]);
    state.best_size = outcome.size;
    context.out.print(best_line("-->", work.label, true, outcome.size));
    return rules.first_win_ends ? verdict::stop : verdict::go_on;
  });
  return won;
}

}  // namespace

void codec_search(archive_context& context, const std::string& item, param_record& record, file_search_state& state) {
  const run_settings& settings = context.settings;
  // The archiver's defaults, with which the filter trials ran.
  record.codec_id = codec_lzma2;
  record.lc = 3;
  record.lp = 0;
  record.pb = 2;
  if (settings.ignore_level >= 4) return;

  codec_trials codecs(context, item, state);
  if (!settings.no_deflate && method_allowed(settings, "Deflate")) codecs.add("deflate:pass15:fb258", "Deflate", {codec_deflate});
  if (!settings.no_exe_ppmd) {
    if (!settings.no_bzip2 && method_allowed(settings, "BZip2")) codecs.add("bzip2:pass15:d900000b", "Bzip2", {codec_bzip2});
    if (method_allowed(settings, "PPMD") && ppmd_allowed(context, item)) {
      for (int order = first_ppmd_order; order <= last_ppmd_order; ++order) {
        codecs.add("ppmd:o" + std::to_string(order) + ":mem" + settings.ppmd_memory,
                   "PPMd Order:" + std::to_string(order), {codec_ppmd, static_cast<std::uint8_t>(order)},
                   progress_prefix(static_cast<std::size_t>(order - first_ppmd_order),
                                   last_ppmd_order - first_ppmd_order + 1));
      }
    }
  }
  context.engine.run_series(codecs.trials, [&](std::size_t index, const trial& work, const trial_outcome& outcome) {
    state.label = work.label;
    if (!trial_succeeded(context.out, work, outcome) || outcome.size >= state.best_size) return verdict::go_on;
    record_choice(record, codecs.choices[index]);
    state.best_size = outcome.size;
    context.out.print(best_line("-->", work.label, true, outcome.size));
    return verdict::go_on;
  });
  // The grids only try to win the file back from Deflate, Bzip2 or PPMd.
  if (record.codec_id == codec_lzma2 || record.codec_id == codec_lzma) return;

  const bool level3 = settings.ignore_level == 3;
  // While another codec holds the best, an LZMA2 trial must beat it by the offset.
  const bool lzma2_won = run_grid(context, item, record, state, grid_slots(true),
                                  {"lzma2", "LZMA2", true, codec_lzma2, settings.lzma_offset, true, level3});

  // The LZMA grid's offset is fixed when it starts. At level 3 LZMA is recorded as LZMA2,
  // so that files of both kinds share a group.
  run_grid(context, item, record, state, grid_slots(false),
           {"lzma", "LZMA", false, level3 ? codec_lzma2 : codec_lzma, lzma2_won ? 0 : settings.lzma_offset, false, level3});
}

}  // namespace qm
