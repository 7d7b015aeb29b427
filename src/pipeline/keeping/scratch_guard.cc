#include "pipeline/keeping/scratch_guard.h"

#include "base/errors.h"
#include "base/text_scan.h"
#include "platform/file_utils.h"
#include "trials/trial_engine.h"
#include "assembly/rivals/one_shot.h"
#include "pipeline/keeping/run_records.h"
#include "search/sampling.h"
#include "sevenzip/unfinished_archive.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

// The tags of every scratch archive, "<name> (qlmk <tag>).7z": the searches' own, the quick
// search's result kept aside, the block stage's results, and 7-Zip's one-shots.
std::vector<std::string> scratch_tags() {
  std::vector<std::string> tags(search_scratch_tags().begin(), search_scratch_tags().end());
  tags.emplace_back("quick");
  tags.emplace_back("blocks");
  tags.emplace_back("quick blocks");  // under a budget, the stage on the quick search's groups
  for (const auto& kind : one_shot_kinds()) tags.push_back(kind.tag);
  return tags;
}

std::string in_the_way(const fs::path& path, const std::string& why) {
  return "\"" + path_text(path) + "\" already exists" + why +
         "; it is left as it is. Move it away and try again";
}

}  // namespace

const std::vector<std::string>& search_scratch_tags() {
  static const std::vector<std::string> tags = {"test", "bkp", "best", "best2", "cycle", "batch"};
  return tags;
}

std::vector<fs::path> scratch_names(const archive_paths& paths, unsigned jobs) {
  std::vector<fs::path> names;
  for (const auto& tag : scratch_tags()) {
    for (unsigned number = 0; number < scratch_name_count(jobs); ++number) {
      const fs::path archive = scratch_path(paths.tagged_archive(tag), number);
      names.push_back(archive);
      names.push_back(archiver_temporary(archive));
    }
  }
  names.push_back(paths.new_checkpoint_archive(checkpoint_of::search));
  names.push_back(paths.new_checkpoint_archive(checkpoint_of::quick_search));
  names.push_back(paths.records_rewrite_file());
  names.push_back(paths.inner_archive());
  names.push_back(paths.hash_list());
  names.push_back(sample_folder_path(paths));
  return names;
}

bool is_scratch_name(const archive_paths& paths, std::string_view file_name) {
  for (const fs::path& name : scratch_names(paths, 1)) {
    if (path_text(name.filename()) == file_name) return true;
  }
  // The numbered copies of the scratch archives, "<name> (qlmk <tag>) <n>.7z", and the
  // archiver's ".tmp" beside each: as many as the run that made them had jobs.
  std::string_view name = file_name;
  if (name.ends_with(archiver_temporary_suffix)) name.remove_suffix(archiver_temporary_suffix.size());
  const std::string stem = path_text(path_from_text(paths.name).filename());
  const std::string suffix = (paths.tag.empty() ? "" : ", " + paths.tag) + ") ";
  for (const auto& tag : scratch_tags()) {
    const std::string head = stem + " (qlmk " + tag + suffix;
    if (name.size() > head.size() + 3 && name.starts_with(head) && name.ends_with(archive_ext) &&
        whole_number(name.substr(head.size(), name.size() - head.size() - std::string_view(archive_ext).size()))) {
      return true;
    }
  }
  return false;
}

void remove_scratch_name(const fs::path& path) {
  std::error_code error;
  remove_tree(path, error);
}

scratch_guard::scratch_guard(const archive_paths& paths, unsigned jobs)
    : paths_(paths), names_(scratch_names(paths, jobs)) {
  for (const fs::path& name : names_) {
    if (exists_no_follow(name)) throw archive_error(in_the_way(name, ", and this run did not make it"));
  }
  check_resume_files(paths);
}

scratch_guard::~scratch_guard() {
  // None of these existed when the run started: what exists now, the run made.
  for (const fs::path& name : names_) {
    if (exists_no_follow(name)) remove_scratch_name(name);
  }
  if (owns_scratch_folder_) remove_scratch_name(paths_.scratch_folder);
}

}  // namespace qm
