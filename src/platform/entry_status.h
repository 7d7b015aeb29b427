#pragma once
// What a folder entry is, read without following a symbolic link and without opening it.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace qm {

enum class entry_kind { file, folder, link, special };  // special: a device, pipe or socket

struct entry_status {
  entry_kind kind = entry_kind::file;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // nanoseconds since 1970 (UTC)
  std::optional<std::uint32_t> mode;  // the Unix mode with its type bits, where the system has one
  bool operator==(const entry_status&) const = default;
};

// Nothing when the entry cannot be read (gone, no access).
std::optional<entry_status> read_entry_status(const std::filesystem::path& path);

// The offset of local time from UTC now, in seconds: the archiver lists times with it.
std::int64_t local_time_offset_seconds();

}  // namespace qm
