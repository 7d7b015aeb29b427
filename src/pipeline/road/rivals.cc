#include "pipeline/road/rivals.h"

#include <cinttypes>
#include <optional>

#include "assembly/rivals/one_shot.h"
#include "base/text_format.h"
#include "sevenzip/archive_checks.h"
#include "sevenzip/listing.h"
#include "sevenzip/readers.h"
#include "sevenzip/seven_zip_command.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

candidate_check one_shot_check(const run_settings& settings, runner& run) {
  if (!settings.compat && !settings.decode_memory_cap) return {};
  return [&settings, &run](const fs::path& archive) -> std::optional<std::string> {
    const reader_verdict verdict =
        judge_readers(method_texts(list_archive_entries(run, settings.archiver_path, archive)));
    const auto refusal = result_refusal(settings, verdict);
    if (!refusal) return std::nullopt;
    return "it " + *refusal;
  };
}

one_shot_switches one_shot_extra(const input_run& input) {
  return [&input](std::uint8_t codec) { return automatic_filter_switches(input.archiver, input.settings, codec); };
}

void note_choice(const result_choice& choice, archive_report& report) {
  report.kept = choice.kept.label;
  report.kept_id = choice.kept.id;
  if (choice.next) report.kept_margin = choice.next->size - choice.kept.size;
  for (const auto& candidate : choice.measured) {
    report.candidates.push_back({candidate.label, candidate.size, candidate.id});
  }
}

}  // namespace

fs::path keep_smallest_of_rivals(input_run& input, archive_context& context, const std::vector<std::string>& files,
                                 std::uint32_t list_number, const std::vector<result_candidate>& results,
                                 const result_test& test) {
  // The one-shots keep their automatic filters within the reader where this 7-Zip can;
  // what they hold is read back in any case.
  const result_choice choice = keep_smallest_result(context, files, list_number, results,
                                                    one_shot_extra(input),
                                                    one_shot_check(input.settings, input.run), test);
  note_choice(choice, input.report);
  return choice.kept.archive;
}

std::vector<result_candidate> make_rivals(input_run& input, archive_context& context,
                                          const std::vector<std::string>& files, std::uint32_t list_number) {
  context.out.print("\n============================\n7-Zip's own archives of the same files:\n");
  return make_one_shots(context, files, list_number, one_shot_extra(input),
                        one_shot_check(input.settings, input.run));
}

// The reader check was already applied when the rivals were made, so only `test` is handed on
// here.
fs::path keep_smallest_of(input_run& input, const std::vector<result_candidate>& results,
                          const std::vector<result_candidate>& rivals, const result_test& test) {
  for (const auto& result : results) input.out.print(format_text("%s - size: %" PRIu64 "\n", result.label.c_str(), result.size));
  const result_choice choice = keep_smallest(input.out, results, rivals, one_shot_kinds().size(), test);
  note_choice(choice, input.report);
  return choice.kept.archive;
}

}  // namespace qm
