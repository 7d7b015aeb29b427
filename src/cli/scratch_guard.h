#pragma once
// Removes what one input's processing leaves behind, on every road out of it: the scratch
// folder (only ever one this run made) and every scratch file. Never the input, never a
// final archive, never a folder that is searched in place.
#include "archiver/archive_paths.h"

namespace qm {

class scratch_guard {
 public:
  scratch_guard(const archive_paths& paths, unsigned jobs);
  ~scratch_guard();
  scratch_guard(const scratch_guard&) = delete;
  scratch_guard& operator=(const scratch_guard&) = delete;
  // The scratch folder was made by this run: remove it at the end.
  void own_scratch_folder() { owns_scratch_folder_ = true; }

 private:
  void remove_leftovers() const;

  const archive_paths& paths_;
  unsigned jobs_;
  bool owns_scratch_folder_ = false;
};

}  // namespace qm
