// A folder as input: its files are searched where they are and the folder is only read.
// The list files live in the scratch folder beside it.
#include <map>

#include "base/errors.h"
#include "platform/file_utils.h"
#include "pipeline/inputs/list_tree.h"
#include "pipeline/inputs/folder_input.h"
#include "pipeline/checks/verification.h"

namespace qm {
namespace {

std::vector<std::pair<std::string, entry_status>> read_tree(const archive_paths& paths) {
  std::vector<std::string> items;
  if (!list_tree(paths.work_folder, items)) {
    throw archive_error("cannot read the folder \"" + path_text(paths.work_folder) + "\"");
  }
  std::vector<std::pair<std::string, entry_status>> tree;
  for (auto& item : items) {
    const auto status = read_entry_status(paths.item(item));
    if (!status) throw archive_error("cannot read \"" + item + "\" in the folder");
    tree.emplace_back(std::move(item), *status);
  }
  return tree;
}

listing_entry expected_entry(const std::string& item, const entry_status& status, std::int64_t offset_ns) {
  listing_entry entry;
  entry.path = item;
  entry.folder = status.kind == entry_kind::folder;
  entry.link = status.kind == entry_kind::link;
  if (!entry.folder) entry.size = std::nullopt;  // with the CRC, from the archiver
  entry.modified = format_listed_time(status.modified_ns + offset_ns);
  entry.mode = status.mode;
  return entry;
}

}  // namespace

prepared_input prepare_folder_input(const archive_paths& paths, const run_settings& settings, runner& run,
                                    console& out, std::optional<scratch_guard>& guard) {
  prepared_input input;
  require_no_scratch_folder(paths, out);
  input.snapshot = read_tree(paths);
  // The archiver lists times in local time, converted with the offset in force now.
  const std::int64_t offset_ns = local_time_offset_seconds() * 1000000000LL;
  for (const auto& [item, status] : input.snapshot) {
    if (status.kind == entry_kind::special) {
      out.print_warning("Warning: \"" + item + "\" is a device, pipe or socket; it is skipped\n");
      input.skipped.push_back(item);
      continue;
    }
    if (status.kind != entry_kind::folder) input.input_size += status.size;  // what the result is measured against
    input.items.push_back(item);
    input.expected.push_back(expected_entry(item, status, offset_ns));
  }
  guard.emplace(paths, settings.jobs);
  create_scratch_folder(paths, *guard);
  fill_missing_hashes(paths, settings, run, input.expected);
  check_disk_space(paths, input.expected, 0);
  input.rules.time_precision_ns = 100;  // a 7z archive keeps times to 100 ns
  input.rules.carried = metadata_this_system_carries();
  return input;
}

void check_folder_unchanged(const archive_paths& paths, const prepared_input& input) {
  const auto now = read_tree(paths);
  std::map<std::string, entry_status> before(input.snapshot.begin(), input.snapshot.end());
  for (const auto& [item, status] : now) {
    const auto found = before.find(item);
    if (found == before.end()) throw archive_error("\"" + item + "\" appeared in the folder during the run");
    if (!(found->second == status)) throw archive_error("\"" + item + "\" changed during the run");
    before.erase(found);
  }
  if (!before.empty()) throw archive_error("\"" + before.begin()->first + "\" disappeared from the folder during the run");
}

}  // namespace qm
