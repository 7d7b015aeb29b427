#include "assembly/rivals/one_shot.h"

#include <algorithm>
#include <cinttypes>

#include "base/archive_paths.h"
#include "base/errors.h"
#include "platform/file_utils.h"
#include "sevenzip/list_file.h"
#include "sevenzip/memory_estimate.h"
#include "sevenzip/method_chain.h"
#include "sevenzip/method_values.h"
#include "base/text_format.h"
#include "search/record.h"
#include "sevenzip/seven_zip_command.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

constexpr const char* ppmd_switch = "-m0=PPMd";
// The PPMd memory "-mx=9" gives PPMd.
constexpr std::uint64_t mx9_ppmd_memory = std::uint64_t{192} << 20;
// The dictionary of the repackers' command lines: the largest LZMA2 takes. 7-Zip shrinks it
// to the data, so it costs memory only on large inputs.
constexpr const char* repack_dictionary = "-md=1536m";

// The dictionary the one-shot's method implies ("-m0=lzma2:d64m": 64 MiB).
std::optional<std::uint64_t> implied_dictionary(const one_shot_kind& kind) {
  const std::string_view method = kind.implied_method;
  const std::size_t at = method.find(":d");
  return at == std::string_view::npos ? std::nullopt : method_size(method.substr(at + 2));
}

// Looks for the exact switch text, so it has to be asked about the kind itself and not about
// switches that already carry a memory size.
bool is_ppmd(const one_shot_kind& kind) {
  return std::find(kind.switches.begin(), kind.switches.end(), ppmd_switch) != kind.switches.end();
}

trial one_shot_trial(const archive_context& context, const one_shot_kind& kind, std::uint32_t list_number,
                     const std::vector<std::string>& extra_switches, std::uint64_t data_bytes) {
  std::vector<std::string> switches = kind.switches;
  std::string implied_method = kind.implied_method;
  // PPMd decodes with the memory it was made with: "/p#" below 7-Zip's own bounds this one too.
  const std::string ppmd_memory = context.settings.trial_ppmd_memory();
  const auto bound = method_size(ppmd_memory);
  if (is_ppmd(kind) && bound && *bound < mx9_ppmd_memory) {
    std::replace(switches.begin(), switches.end(), std::string(ppmd_switch),
                 std::string(ppmd_switch) + ":mem=" + ppmd_memory);
    implied_method = "-m0=ppmd:mem" + ppmd_memory;
  }
  // A cap on decoding memory below the one-shot's own dictionary bounds it too ("/d#" alone
  // does not: this is what a user would type).
  const std::string dictionary = context.settings.trial_dictionary();
  const auto dictionary_bound = method_size(dictionary);
  const auto own_dictionary = implied_dictionary(kind);
  if (!is_ppmd(kind) && context.settings.decode_memory_cap && dictionary_bound && own_dictionary &&
      *dictionary_bound < *own_dictionary) {
    std::erase_if(switches, [](const std::string& item) { return item.rfind("-md=", 0) == 0; });
    switches.push_back("-md=" + dictionary);
    implied_method = "-m0=lzma2:d" + dictionary;
  }
  // The label says what runs: a bound that changed a switch shows in it.
  std::string label = kind.label;
  if (switches != kind.switches) {
    label = "7-Zip";
    for (const auto& item : switches) label += " " + item;
  }
  switches.insert(switches.end(), extra_switches.begin(), extra_switches.end());
  trial work{own_choice_compression_command(context.settings.archiver_path, switches, context.paths.work_folder,
                                            context.paths.test_archive(),
                                            run_input{context.paths.list_argument(list_number)},
                                            context.settings.entry_fields),
             label, {}};
  work.request.data_bytes = data_bytes;
  work.request.memory_estimate = estimate_run_memory({implied_method}, data_bytes);
  return work;
}

}  // namespace

const std::vector<one_shot_kind>& one_shot_kinds() {
  // Of equal sizes the earlier is kept. The repackers' line wins on programs (fb273 and the
  // order by type), on waves (its closest look finds them: Delta); without the order by type
  // where that order parts what belongs together.
  static const std::vector<one_shot_kind> kinds = {
      {"7-Zip -mx=9", "mx9", {"-mx=9"}, "-m0=lzma2:d64m", codec_lzma2},
      {"7-Zip -mx=9 -m0=PPMd", "mx9 ppmd", {"-mx=9", ppmd_switch}, "-m0=ppmd:mem192m", codec_ppmd},
      {"7-Zip -m0=lzma2 -mx=9 -mfb=273 -md=1536m -ms=on -mqs=on -myx=9", "repack",
       {"-m0=lzma2", "-mx=9", "-mfb=273", repack_dictionary, "-ms=on", order_by_type_switch, "-myx=9"},
       "-m0=lzma2:d1536m", codec_lzma2},
      {"7-Zip -m0=lzma2 -mx=9 -mfb=273 -md=1536m -ms=on -myx=9", "repack unsorted",
       {"-m0=lzma2", "-mx=9", "-mfb=273", repack_dictionary, "-ms=on", "-myx=9"}, "-m0=lzma2:d1536m", codec_lzma2},
  };
  return kinds;
}

std::vector<result_candidate> make_one_shots(archive_context& context, const std::vector<std::string>& files,
                                            std::uint32_t list_number, const one_shot_switches& extra_switches,
                                            const candidate_check& check) {
  console& out = context.out;
  const fs::path list = context.paths.list_file(list_number);
  remove_file(list);
  std::uint64_t data_bytes = 0;
  for (const auto& item : files) {
    append_list_line(list, item);
    data_bytes += try_measure_size(context.paths.item(item)).value_or(0);
  }
  std::vector<trial> trials;
  std::vector<const one_shot_kind*> kinds;
  for (const auto& kind : one_shot_kinds()) {
    if (!chain_allowed(context.settings, filter_none, kind.codec)) continue;
    const std::vector<std::string> extra = extra_switches ? extra_switches(kind.codec) : std::vector<std::string>{};
    trials.push_back(one_shot_trial(context, kind, list_number, extra, data_bytes));
    kinds.push_back(&kind);
  }
  std::vector<result_candidate> made;
  const auto remove_made = [&] {
    for (const auto& candidate : made) remove_file(candidate.archive);
  };
  std::size_t failures = 0;
  std::string last_failure;
  try {
    context.engine.run_series(trials, [&](std::size_t index, const trial& work, const trial_outcome& outcome) {
      if (!outcome.succeeded) {
        out.print(failed_trial_line(work.label, outcome));
        ++failures;
        last_failure = work.label + ": " + one_line(outcome.error);
        return verdict::go_on;
      }
      const fs::path kept = context.paths.tagged_archive(kinds[index]->tag);
      if (!rename_replacing(outcome.archive, kept)) {
        throw archive_error("cannot write \"" + path_text(kept) + "\"");
      }
      out.print(format_text("%s - size: %" PRIu64 "\n", work.label.c_str(), outcome.size));
      const auto row = static_cast<std::size_t>(kinds[index] - one_shot_kinds().data());
      made.push_back({work.label, kept, outcome.size, {result_source::one_shot, row}});
      return verdict::go_on;
    });
  } catch (...) {
    remove_made();
    remove_file(list);
    throw;
  }
  out.clear_status_line();
  remove_file(list);

  if (failures == trials.size()) {
    remove_made();
    throw archive_error("7-Zip's own archive of the files could not be made: " + last_failure);
  }
  if (check) {
    // Only a one-shot can hold what the search never tried; the archiver picks its filters.
    std::erase_if(made, [&](const result_candidate& candidate) {
      const auto reason = check(candidate.archive);
      if (!reason) return false;
      out.print(candidate.label + " - not kept: " + *reason + "\n");
      remove_file(candidate.archive);
      return true;
    });
  }
  return made;
}

result_choice keep_smallest_result(archive_context& context, const std::vector<std::string>& files,
                                   std::uint32_t list_number, const std::vector<result_candidate>& results,
                                   const one_shot_switches& extra_switches, const candidate_check& check,
                                   const result_test& test) {
  console& out = context.out;
  out.print("\n============================\n7-Zip's own archives of the same files:\n");
  for (const auto& result : results) out.print(format_text("%s - size: %" PRIu64 "\n", result.label.c_str(), result.size));
  std::vector<result_candidate> one_shots;
  try {
    one_shots = make_one_shots(context, files, list_number, extra_switches, check);
  } catch (const archive_error&) {
    for (const auto& result : results) remove_file(result.archive);
    throw;
  }
  return keep_smallest(out, results, one_shots, one_shot_kinds().size(), test);
}

}  // namespace qm
