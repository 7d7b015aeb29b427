#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "platform/entry_times.h"

namespace qm {
namespace {

timespec entry_time(std::optional<std::int64_t> ns) {
  timespec time{};
  if (!ns) {
    time.tv_nsec = UTIME_OMIT;
    return time;
  }
  std::int64_t seconds = *ns / 1000000000LL;
  std::int64_t rest = *ns % 1000000000LL;
  if (rest < 0) {
    rest += 1000000000LL;
    --seconds;
  }
  time.tv_sec = static_cast<time_t>(seconds);
  time.tv_nsec = static_cast<long>(rest);
  return time;
}

}  // namespace

bool set_entry_times(const std::filesystem::path& path, const entry_times& times) {
  const timespec set[2] = {entry_time(times.accessed_ns), entry_time(times.modified_ns)};
  return utimensat(AT_FDCWD, path.c_str(), set, AT_SYMLINK_NOFOLLOW) == 0;
}

std::int64_t instant_of_listed_time(std::int64_t listed_ns) {
  // 7-Zip prints each time in the local time of that instant (localtime), so each is
  // converted back by the rules of its own date.
  std::int64_t seconds = listed_ns / 1000000000LL;
  std::int64_t rest = listed_ns % 1000000000LL;
  if (rest < 0) {
    rest += 1000000000LL;
    --seconds;
  }
  const time_t civil = static_cast<time_t>(seconds);
  std::tm fields{};
  if (!gmtime_r(&civil, &fields)) return listed_ns;
  fields.tm_isdst = -1;
  const time_t instant = mktime(&fields);
  if (instant == static_cast<time_t>(-1)) return listed_ns;
  return static_cast<std::int64_t>(instant) * 1000000000LL + rest;
}

carried_metadata metadata_this_system_carries() {
  return {.creation_times = false, .access_times = false, .unix_modes = true, .windows_attributes = false};
}

void probe_kept_times(carried_metadata&, const std::filesystem::path&) {}  // neither is kept here

std::optional<std::uint32_t> read_windows_attributes(const std::filesystem::path&) { return std::nullopt; }

}  // namespace qm
