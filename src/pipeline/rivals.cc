/*
 * Pits a search's archive against one-shot archives of the same files and hands back the path of
 * the one kept. A reader target acts twice here: as a switch for the one-shot runs and as a check
 * on what an archive holds. The outcome of the choice is then copied into the report.
 */
#include "pipeline/rivals.h"

#include <optional>

#include "assembly/one_shot.h"
#include "sevenzip/archive_checks.h"
#include "sevenzip/listing.h"
#include "sevenzip/readers.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// With a reader target, the one-shots are asked to keep their automatic filters within it,
// where the archiver takes "-myv"; what they hold is read back in any case.
std::vector<std::string> one_shot_switches(const run_settings& settings, bool archiver_takes_myv) {
  if (!settings.compat || !archiver_takes_myv) return {};
  return {"-myv=" + std::to_string(automatic_filters_release(*settings.compat))};
}

// Without a target the check is empty. Otherwise it gives nothing for an archive the target can
// read and a refusal text for others. It holds both arguments by reference, so they must outlive
// it.
candidate_check one_shot_check(const run_settings& settings, runner& run) {
  if (!settings.compat) return {};
  return [&settings, &run](const fs::path& archive) -> std::optional<std::string> {
    const auto refused = target_refuses(
        *settings.compat, judge_readers(method_texts(list_archive_entries(run, settings.archiver_path, archive))));
    if (!refused) return std::nullopt;
    return "it holds " + *refused + ", which " + target_name(*settings.compat) + " cannot decode";
  };
}

}  // namespace

fs::path keep_smallest_of_rivals(input_run& input, archive_context& context, const std::vector<std::string>& files,
                                 std::uint32_t list_number, const fs::path& search_result) {
  // 7-Zip takes "-myv" from 24.05 on.
  const archiver_version& version = input.archiver.version;
  // 24.05 and 25.00 pass, 24.04 and 23.01 do not; p7zip is refused at any version.
  const bool archiver_takes_myv = !version.p7zip && (version.major > 24 || (version.major == 24 && version.minor >= 5));
  const result_choice choice =
      keep_smallest_result(context, files, list_number, search_result,
                           one_shot_switches(input.settings, archiver_takes_myv), one_shot_check(input.settings, input.run));
  archive_report& report = input.report;
  report.kept = choice.kept.label;
  // A runner-up of 1212 bytes against 1000 kept gives 212; without a runner-up the field stays
  // untouched.
  if (choice.next) report.kept_margin = choice.next->size - choice.kept.size;
  for (const auto& candidate : choice.measured) report.candidates.push_back({candidate.label, candidate.size});
  return choice.kept.archive;
}

}  // namespace qm
