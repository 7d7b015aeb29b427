#pragma once
// The names a run writes beside its input, and what it may do with them. A name the run
// creates must not exist when it starts: a file or folder of that name is the user's (or
// an earlier run's that no marker vouches for) and is never removed or overwritten. On
// every road out of the input's processing the guard removes what the run made: the
// scratch names and the scratch folder (only ever one this run made). Never the input,
// never a final archive, never a folder that is searched in place.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/archive_paths.h"

namespace qm {

// The tags of the archives a search writes and throws away, "<name> (qlmk <tag>).7z" and
// their numbered copies: what a search given up part way may leave.
const std::vector<std::string>& search_scratch_tags();

// Every name beside the input that a run may create and removes again: the scratch
// archives (each with the ".tmp" the archiver may leave beside it), the checkpoint and the
// records file being replaced, the inner tar of a compressed tarball, the hash list, the /fast sample folder.
// Not the final result, nor the records and the checkpoint that a later run goes on from.
std::vector<std::filesystem::path> scratch_names(const archive_paths& paths, unsigned jobs);

// Whether a name that a marker lists is one of this input's scratch names (with any number
// of numbered copies): never the result, the records or the checkpoint, never a path.
bool is_scratch_name(const archive_paths& paths, std::string_view file_name);

class scratch_guard {
 public:
  // Throws archive_error, touching nothing, when a scratch name exists already, or when
  // this run's records file or checkpoint exists and is not the program's own.
  scratch_guard(const archive_paths& paths, unsigned jobs);
  ~scratch_guard();
  scratch_guard(const scratch_guard&) = delete;
  scratch_guard& operator=(const scratch_guard&) = delete;
  // The scratch folder was made by this run: remove it at the end.
  void own_scratch_folder() { owns_scratch_folder_ = true; }
  // What this run may create beside the input; its marker lists them, so that a run that
  // takes over after this one dies may remove them.
  const std::vector<std::filesystem::path>& names() const { return names_; }

 private:
  const archive_paths& paths_;
  std::vector<std::filesystem::path> names_;
  bool owns_scratch_folder_ = false;
};

// Removes a scratch name: a file, or a folder with what it holds (links, never what they
// point to).
void remove_scratch_name(const std::filesystem::path& path);

}  // namespace qm
