#pragma once
// What the per-file search takes from earlier runs and leaves to later ones. The records
// file that keeps it belongs to the pipeline, which hands it to the search as a file_memory.
#include <cstdint>
#include <optional>
#include <string>

#include "search/record.h"

namespace qm {

// What a file's search leaves.
struct file_outcome {
  param_record record;
  // The smallest archive of the file alone; none where no trial measured it so (/fast judges
  // files by their packed sizes in batches). Never 0: a 7z archive is not empty.
  std::optional<std::uint64_t> best_size;
  std::string lines;  // the result lines its search printed
};

// The outcomes of files by item. Each item is first looked up, then either taken as recalled
// or searched and kept.
class file_memory {
 public:
  virtual ~file_memory() = default;
  // What an earlier run found for the item, when it may be taken. Throws archive_error when
  // the item cannot be read.
  virtual std::optional<file_outcome> recall_file(const std::string& item) = 0;
  // The item's recalled record counts among this run's.
  virtual void take_recalled(const std::string& item, const param_record& record) = 0;
  // The item was searched: its outcome is kept for later runs.
  virtual void keep_searched(const std::string& item, const file_outcome& outcome) = 0;
};

}  // namespace qm
