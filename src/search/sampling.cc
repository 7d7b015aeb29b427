#include "search/sampling.h"

#include <algorithm>
#include <fstream>

#include "base/errors.h"

namespace qm {

std::vector<byte_range> sample_ranges(std::uint64_t size, std::uint64_t budget, std::uint64_t piece) {
  if (size == 0) return {};
  if (size <= budget || piece == 0 || piece >= size) return {{0, size}};
  // At least two pieces, so that count - 1 below is never zero. For size 100, budget 30 and piece
  // 10 this gives 3 pieces, a span of 90 and offsets 0, 45 and 90.
  const std::uint64_t count = std::max<std::uint64_t>(budget / piece, 2);
  if (count * piece >= size) return {{0, size}};
  std::vector<byte_range> ranges;
  const std::uint64_t span = size - piece;  // where the last piece starts
  for (std::uint64_t i = 0; i < count; ++i) {
    // i * span / (count - 1) without overflow for sizes near 2^64.
    const std::uint64_t offset = span / (count - 1) * i + span % (count - 1) * i / (count - 1);
    ranges.push_back({offset, piece});
  }
  return ranges;
}

bool write_sample(const std::vector<std::filesystem::path>& files, const std::vector<byte_range>& ranges,
                  const std::filesystem::path& sample) {
  std::ofstream out(sample, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  std::vector<char> buffer(1 << 16);
  std::uint64_t file_start = 0;  // where the current file starts in the joined stream
  std::size_t file = 0;
  std::ifstream in;
  std::uint64_t file_size = 0;
  auto open = [&](std::size_t index) {
    in.close();
    in.clear();
    in.open(files[index], std::ios::binary);
    std::error_code error;
    file_size = std::filesystem::file_size(files[index], error);
    return in && !error;
  };
  if (files.empty() || !open(0)) return files.empty() && ranges.empty();
  for (const byte_range& range : ranges) {
    std::uint64_t offset = range.offset;
    std::uint64_t left = range.length;
    while (left > 0) {
      // A loop, because empty files and files lying wholly before the offset are passed over. A
      // range that reaches beyond the last file makes the call fail.
      while (offset >= file_start + file_size) {
        file_start += file_size;
        if (++file >= files.size() || !open(file)) return false;
      }
      // A piece that crosses into the next file is copied in parts, each at most one buffer long.
      const std::uint64_t here = std::min({left, file_start + file_size - offset, std::uint64_t{buffer.size()}});
      in.seekg(static_cast<std::streamoff>(offset - file_start));
      in.read(buffer.data(), static_cast<std::streamsize>(here));
      if (static_cast<std::uint64_t>(in.gcount()) != here) return false;
      out.write(buffer.data(), static_cast<std::streamsize>(here));
      offset += here;
      left -= here;
    }
  }
  out.close();
  return static_cast<bool>(out);
}

std::optional<std::uint64_t> write_spread_sample(const std::vector<std::filesystem::path>& files, std::uint64_t bytes,
                                                 std::uint64_t budget, const std::filesystem::path& sample) {
  const std::vector<byte_range> ranges = sample_ranges(bytes, budget, 256 << 10);
  if (!write_sample(files, ranges, sample)) return std::nullopt;
  std::uint64_t sample_bytes = 0;
  for (const byte_range& range : ranges) sample_bytes += range.length;
  return sample_bytes;
}

std::filesystem::path sample_folder_path(const archive_paths& paths) {
  return paths.tagged_archive("fast").replace_extension();
}

sample_folder::sample_folder(const archive_paths& paths) : path_(sample_folder_path(paths)) {
  std::error_code error;
  // create_directory returns false without an error when the folder exists. Throwing from the
  // constructor means the destructor does not run, so that folder is not removed.
  if (!std::filesystem::create_directory(path_, error) || error) {
    throw archive_error("cannot create \"" + path_text(path_) + "\": " +
                        (error ? error.message() : std::string("it already exists, and this run did not make it")));
  }
}

sample_folder::~sample_folder() {
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

}  // namespace qm
