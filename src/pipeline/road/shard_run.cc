#include "pipeline/road/shard_run.h"

#include <cinttypes>
#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/text_format.h"
#include "pipeline/road/file_phase.h"
#include "pipeline/inputs/item_checks.h"
#include "pipeline/inputs/list_tree.h"
#include "search/search_or_recall.h"
#include "pipeline/keeping/scratch_guard.h"
#include "pipeline/road/shard.h"
#include "pipeline/keeping/work_folder.h"
#include "platform/file_utils.h"
#include "platform/memory.h"
#include "sevenzip/archive_checks.h"
#include "pipeline/inputs/archive_input.h"
#include "sevenzip/list_file.h"
#include "sevenzip/seven_zip_command.h"
#include "trials/progress_run.h"
#include "trials/trial_engine.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// Extracts only the named files (a shard's share), through a list file in the work folder.
void extract_share(const archive_paths& paths, const run_settings& settings, const archiver_identity& archiver,
                   runner& run, console& out, const std::vector<std::string>& share) {
  if (share.empty()) return;  // an empty list would not mean "nothing"
  const fs::path list = paths.scratch_folder / (std::string(own_name_prefix) + "share.lst");
  for (const auto& name : share) append_list_line(list, name);
  // The links were checked from the listing, as for the whole archive.
  const run_request request = listed_extraction_command(settings.archiver_path, paths.archive, paths.work_folder, list,
                                                        archiver.takes_snld20());
  check_run(run_with_progress(run, out, request, "Extracting archive . . ."), "extraction failed");
  remove_file(list);
}

}  // namespace

void run_shard(input_run& input) {
  const archive_paths& paths = input.paths;
  const run_settings& settings = input.settings;
  runner& run = input.run;
  console& out = input.out;
  archive_report& report = input.report;
  if (is_folder(paths.archive)) throw archive_error("\"" + path_text(paths.archive) + "\" is a folder, not an archive");
  const auto input_size = status_size(paths.archive);
  if (!input_size) fatal_size_failure("Cannot open \"" + path_text(paths.archive) + "\".\n");
  report.input_size = *input_size;
  require_no_scratch_folder(paths, out);
  const std::vector<listing_entry> entries = list_archive_entries(run, settings.archiver_path, paths.archive);
  // What the whole run would refuse is refused here too, before any work; the share is
  // named as the archive names its entries.
  std::vector<listing_entry> checked = entries;
  check_before_extraction(run, settings, paths.archive, checked, out);
  scratch_guard guard(paths, settings.jobs);
  create_scratch_folder(paths, guard);
  noted_records records(paths, settings, archiver_key(input.archiver), report);
  extract_share(paths, settings, input.archiver, run, out, shard_share(entries, settings.shard_index, settings.shard_count));

  std::vector<std::string> files;
  list_tree(paths.work_folder, files);
  std::erase_if(files, [&](const std::string& item) { return is_own_item(item) || is_folder(paths.item(item)); });
  check_links(paths, files, input.archiver);
  check_list_file_names(files);
  trial_engine engine(run, out, settings.jobs, memory_budget_bytes());
  archive_context context{settings, paths, engine, out};
  for (std::uint64_t position = 1; position <= files.size(); ++position) {
    print_item_head(context, "File", position, files.size(), files[position - 1]);
    search_or_recall(context, records, files[position - 1]);
    out.clear_status_line();
  }
  const auto recalled = static_cast<std::uint64_t>(records.recalled_count());
  out.print_summary(format_text("\n%s: %s searched, %" PRIu64 " taken from earlier records, written to \"%s\"\n",
                                shard_tag(settings).c_str(), counted(files.size() - recalled, "file").c_str(),
                                recalled, path_text(paths.records_file()).c_str()));
  report.shard = true;
  report.succeeded = true;
}

}  // namespace qm
