#include "search/search.h"

#include "archiver/errors.h"
#include "search/file_trial.h"

namespace qm {
namespace {

struct filter_row {
  std::uint8_t id;
  const char* label;
  const char* method;
  bool colon;  // the win lines of BCJ and Delta have none after "best"
  bool run_settings::*skipped;
};

// The single filters in the order they are tried; Delta follows with its distances.
constexpr filter_row single_filters[] = {
    {filter_bcj2, "BCJ2", "bcj2", true, &run_settings::no_bcj2},
    {filter_bcj, "BCJ", "bcj", false, &run_settings::no_bcj},
    {filter_arm64, "ARM64", "arm64", true, &run_settings::no_arm64},
    {filter_arm, "ARM", "arm", true, &run_settings::no_arm},
    {filter_armt, "ARMT", "armt", true, &run_settings::no_armt},
    {filter_riscv, "RISCV", "riscv", true, &run_settings::no_riscv},
    {filter_ia64, "IA64", "ia64", true, &run_settings::no_ia64},
    {filter_ppc, "PPC", "ppc", true, &run_settings::no_ppc},
    {filter_sparc, "SPARC", "sparc", true, &run_settings::no_sparc},
};
constexpr int first_delta = 2;
constexpr int last_delta = 32;

std::string filter_prefix_of(const std::string& method) { return method + " -m1="; }
std::string delta_method(int distance) { return "delta:" + std::to_string(distance); }

struct filter_choice {
  std::uint8_t id = filter_none;
  std::uint8_t delta_distance = 0;
  bool colon = true;
};

}  // namespace

std::vector<std::string> default_bcj2_streams_args(const run_settings& settings) {
  return {"-m2=lzma:lc0:lp2:d" + settings.dictionary + ":mc" + settings.match_cycles,
          "-m3=lzma:lc0:lp2:d" + settings.dictionary + ":mc" + settings.match_cycles, "-mb0:1", "-mb0s1:2", "-mb0s2:3"};
}

void run_filter_trials(archive_context& context, const std::string& item, param_record& record,
                       file_search_state& state) {
  const run_settings& settings = context.settings;
  // The archiver's default LZMA2 parameters for the configured dictionary and cycles.
  const std::string lzma2 = "lzma2:d" + settings.dictionary + ":mc" + settings.match_cycles;
  std::vector<trial> trials;
  std::vector<filter_choice> choices;

  std::vector<std::string> baseline = {"-mf=off", "-mx=9", "-mmt=off", "-ms=on"};
  for (auto& arg : method_chain("", lzma2)) baseline.push_back(std::move(arg));
  trials.push_back(file_trial(context, item, baseline, "No Filter"));
  choices.push_back({});

  for (const filter_row& row : single_filters) {
    if (settings.*row.skipped || !method_allowed(settings, row.label)) continue;
    std::vector<std::string> switches = {"-mx=9", "-mmt=off", "-ms=on"};
    for (auto& arg : method_chain(filter_prefix_of(row.method), lzma2)) switches.push_back(std::move(arg));
    if (row.id == filter_bcj2) {
      switches.insert(switches.end(), state.bcj2_streams_args.begin(), state.bcj2_streams_args.end());
    }
    trials.push_back(file_trial(context, item, switches, row.label));
    choices.push_back({row.id, 0, row.colon});
  }
  if (!settings.no_delta && method_allowed(settings, "Delta")) {
    for (int distance = first_delta; distance <= last_delta; ++distance) {
      std::vector<std::string> switches = {"-mx=9", "-mmt=off", "-ms=on"};
      for (auto& arg : method_chain(filter_prefix_of(delta_method(distance)), lzma2)) {
        switches.push_back(std::move(arg));
      }
      trials.push_back(
          file_trial(context, item, switches, "Delta " + std::to_string(distance),
                     progress_prefix(static_cast<std::size_t>(distance - first_delta), last_delta - first_delta + 1)));
      choices.push_back({filter_delta, static_cast<std::uint8_t>(distance), false});
    }
  }

  record.filter_id = filter_none;
  record.delta_distance = 0;
  context.engine.run_series(trials, [&](std::size_t index, const trial& work, const trial_outcome& outcome) {
    state.label = work.label;
    if (index == 0) {
      // Without the baseline there is nothing to compare against.
      if (!outcome.succeeded) fatal_size_failure(failed_trial_line(work.label, outcome));
      state.best_size = outcome.size;
      context.out.print(best_line("->", work.label, true, outcome.size));
      return verdict::go_on;
    }
    if (!trial_succeeded(context.out, work, outcome) || outcome.size >= state.best_size) return verdict::go_on;
    const filter_choice& choice = choices[index];
    record.filter_id = choice.id;
    record.delta_distance = choice.delta_distance;
    state.best_size = outcome.size;
    context.out.print(best_line("->", work.label, choice.colon, outcome.size));
    return verdict::go_on;
  });

  // The switch texts the codec search works with.
  state.mf_off = true;
  state.bcj2_streams = record.filter_id == filter_bcj2;
  state.filter_prefix.clear();
  if (record.filter_id == filter_delta) {
    state.filter_prefix = filter_prefix_of(delta_method(record.delta_distance));
  } else {
    for (const filter_row& row : single_filters) {
      if (row.id == record.filter_id) state.filter_prefix = filter_prefix_of(row.method);
    }
  }
}

}  // namespace qm
