/*
 * Deletes one input's scratch files when the guard is made, so that old leftovers cannot
 * interfere, and again when it is destroyed. The scratch folder goes only at the end, and only
 * after own_scratch_folder. The guard keeps a reference to paths, which must outlive it.
 */
#include "cli/scratch_guard.h"

#include "archiver/file_utils.h"
#include "archiver/trial_engine.h"
#include "assembly/one_shot.h"

namespace qm {
namespace fs = std::filesystem;

scratch_guard::scratch_guard(const archive_paths& paths, unsigned jobs) : paths_(paths), jobs_(jobs) {
  remove_leftovers();
}

scratch_guard::~scratch_guard() {
  remove_leftovers();
  if (owns_scratch_folder_) {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    fs::remove_all(paths_.scratch_folder, error);  // removes links, never what they point to
  }
}

void scratch_guard::remove_leftovers() const {
  std::vector<std::string> tags = {"test", "bkp", "best", "best2", "cycle", "batch"};
  for (const auto& kind : one_shot_kinds()) tags.push_back(kind.tag);
  for (const auto& tag : tags) {
    for (unsigned number = 0; number < scratch_name_count(jobs_); ++number) {
      remove_scratch(scratch_path(paths_.tagged_archive(tag), number));
    }
  }
  remove_file(paths_.inner_archive());
  remove_file(paths_.hash_list());
}

}  // namespace qm
