#include "pipeline/keeping/earlier_result.h"

#include "base/errors.h"
#include "platform/file_utils.h"
#include "pipeline/checks/verification.h"
#include "sevenzip/archive_checks.h"
#include "sevenzip/readers.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// Must not return: the caller dereferences the measured size right after a possible refusal.
[[noreturn]] void refuse(const archive_paths& paths, const std::string& why) {
  throw archive_error("\"" + path_text(paths.final_archive()) + "\" already exists and is not an earlier result of " +
                      "this input (" + why + "); it is left as it is. Move it away, or name another folder for the " +
                      "result with /o<folder>");
}

}  // namespace

std::optional<earlier_result> judge_earlier_result(const archive_paths& paths, const run_settings& settings,
                                                   runner& run, const prepared_input& input) {
  const fs::path final_archive = paths.final_archive();
  if (!exists_no_follow(final_archive)) return std::nullopt;
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(final_archive, error))) {
    refuse(paths, is_folder(final_archive) ? "it is a folder" : "it is not a plain file");
  }
  archive_listing listing;
  try {
    listing = list_archive_typed(run, settings.archiver_path, final_archive);
  } catch (const run_incomplete_error&) {
    throw;
  } catch (const archive_error& failure) {
    refuse(paths, std::string("the archiver cannot open it: ") + failure.what());
  }
  if (listing.type != archive_type) refuse(paths, "it is a " + listing.type + " archive, not a 7z archive");
  // Folders are left out: a result made with "/skipdir" is a result of the input all the same.
  comparison_rules same_files = input.rules;
  same_files.metadata = false;  // an earlier result that lost metadata is this input's all the same, and gives way
  const verification_result same = compare_contents(input.expected, listing.entries, /*skip_dirs=*/true, same_files);
  if (!same.passed()) refuse(paths, "its files differ from the input's: " + describe_differences(same, 3));
  const auto size = try_measure_size(final_archive);
  if (!size) refuse(paths, "it cannot be read");
  earlier_result earlier{*size, {}, judge_readers(method_texts(listing.entries))};
  if (const auto refusal = result_refusal(settings, earlier.readers)) earlier.gives_way = "it " + *refusal;
  return earlier;
}

// Against an earlier 1000 bytes, 999 replaces and 1000 does not; once gives_way is filled, even
// 1200 does.
bool replaces(const earlier_result& earlier, std::uint64_t size) {
  return !earlier.gives_way.empty() || size < earlier.size;
}

}  // namespace qm
