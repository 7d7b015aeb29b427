#pragma once
// Samples of large data: evenly spaced pieces, so that parameters can be tuned on a few MiB
// and only the best candidates confirmed on the whole.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/archive_paths.h"

namespace qm {

struct byte_range {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool operator==(const byte_range&) const = default;
};

// Pieces of `piece` bytes spread evenly over data of `size` bytes, about `budget` bytes in
// all, the first at the start and the last at the end. The whole data when it fits the budget.
std::vector<byte_range> sample_ranges(std::uint64_t size, std::uint64_t budget, std::uint64_t piece);

// Writes the ranges (in rising order) of the files, taken one after the other as one stream of data, into
// `sample`. Returns false when a file cannot be read or the sample cannot be written.
bool write_sample(const std::vector<std::filesystem::path>& files, const std::vector<byte_range>& ranges,
                  const std::filesystem::path& sample);

// The sample of a group's or a block's data: pieces of 256 KiB spread evenly over the `bytes`
// bytes of the files (one after the other), about `budget` bytes in all, written into `sample`.
// The bytes it holds; nothing when a file cannot be read or the sample cannot be written.
std::optional<std::uint64_t> write_spread_sample(const std::vector<std::filesystem::path>& files, std::uint64_t bytes,
                                                 std::uint64_t budget, const std::filesystem::path& sample);

// "<name> (qlmk fast)", beside the archive.
std::filesystem::path sample_folder_path(const archive_paths& paths);

// The folder beside the archive for the batch list files and the samples of /fast: made
// new on construction (archive_error when that name exists already: it is not this run's)
// and removed on every way out.
class sample_folder {
 public:
  explicit sample_folder(const archive_paths& paths);
  ~sample_folder();
  sample_folder(const sample_folder&) = delete;
  sample_folder& operator=(const sample_folder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qm
