#pragma once
// Setting the times of an extracted entry, and what 7-Zip can carry of an entry on this system.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace qm {

// The times of an entry, in nanoseconds since 1970 (UTC); nothing leaves that time as it is.
struct entry_times {
  std::optional<std::int64_t> created_ns;  // set only where the system keeps creation times
  std::optional<std::int64_t> accessed_ns;
  std::optional<std::int64_t> modified_ns;
};
// Sets an entry's times, a link's own times for a link. False when the system refused.
bool set_entry_times(const std::filesystem::path& path, const entry_times& times);

// The instant that a time listed by 7-Zip names (its local time, read as if it were UTC,
// in nanoseconds): converted as 7-Zip on this system converts.
std::int64_t instant_of_listed_time(std::int64_t listed_ns);

// What of an entry 7-Zip on this system sets when it extracts and reads back when it adds.
struct carried_metadata {
  bool creation_times = false;      // Linux keeps no creation time a program can set
  // Unix changes an access time on the first read after it was set (relatime), and 7-Zip
  // reads each file in many runs: only where reading leaves them alone.
  bool access_times = false;
  bool unix_modes = false;          // Windows has none
  bool windows_attributes = false;  // on Unix 7-Zip makes them up from the mode
};
carried_metadata metadata_this_system_carries();
// Where the system can keep creation or access times, whether the file system below
// `folder` does: a probe of this program's own, made and removed there, is given old times
// and read as 7-Zip reads what it adds ("-ssp"). What it does not keep is turned off.
void probe_kept_times(carried_metadata& carried, const std::filesystem::path& folder);

// An entry's Windows attributes (FILE_ATTRIBUTE_...), read without following a link;
// nothing where the system has none or the entry cannot be read.
std::optional<std::uint32_t> read_windows_attributes(const std::filesystem::path& path);

}  // namespace qm
