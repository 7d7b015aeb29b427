#include "search/filter_trials.h"

#include "base/errors.h"
#include "base/text_format.h"
#include "search/file_trial.h"

namespace qm {
namespace {

// Every filter trial packs with the archiver's default LZMA2 parameters for the
// configured dictionary and cycles.
compression_run filter_run(const search_settings& settings, const filter_choice& filter) {
  const method_chain chain{filter, codec_method::single(codec_lzma2), {}};
  return {filter.none() ? auto_filter_off::first : auto_filter_off::no, true, false, chain.switches(settings), {}};
}

// The win lines of some filters have no colon after "best".
bool colon_in_win_line(const filter_choice& filter) { return filter.none() || filter.row()->colon_in_win_line; }

}  // namespace

void run_filter_trials(archive_context& context, const std::string& item, param_record& record,
                       std::uint64_t& best_size) {
  const search_settings& settings = context.settings;
  std::vector<trial> trials;
  std::vector<filter_choice> choices;
  const auto add = [&](const filter_choice& filter, std::string prefix) {
    trials.push_back(file_trial(context, item, filter_run(settings, filter), filter.label(), std::move(prefix)));
    choices.push_back(filter);
  };

  add({}, "");  // the baseline
  for (const filter_row& row : filter_table) {
    if (settings.skips(row.id) || !chain_allowed(settings, row.id, codec_lzma2)) continue;
    if (!row.takes_distance) {
      add({row.id, 0}, "");
      continue;
    }
    for (int distance = delta_distances.first; distance <= delta_distances.last; ++distance) {
      add({row.id, static_cast<std::uint8_t>(distance)}, progress_prefix(delta_distances.share_before(distance)));
    }
  }

  record.filter_id = filter_none;
  record.delta_distance = 0;
  context.engine.run_series(trials, [&](std::size_t index, const trial& work, const trial_outcome& outcome) {
    if (index == 0) {
      // Without the baseline there is nothing to compare against. The program's line
      // says the size is missing; the cause follows it.
      if (!outcome.succeeded) {
        fatal_size_failure("The baseline compression of \"" + one_line(item) + "\" failed: " +
                           failed_trial_line(work.label, outcome));
      }
      best_size = outcome.size;
      context.out.print(best_line("->", work.label, true, outcome.size));
      return verdict::go_on;
    }
    if (!trial_succeeded(context.out, work, outcome) || outcome.size >= best_size) return verdict::go_on;
    const filter_choice& choice = choices[index];
    record.filter_id = choice.id;
    record.delta_distance = choice.distance;
    best_size = outcome.size;
    context.out.print(best_line("->", work.label, colon_in_win_line(choice), outcome.size));
    return verdict::go_on;
  });
}

}  // namespace qm
