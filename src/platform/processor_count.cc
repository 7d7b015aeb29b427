#include "platform/processor_count.h"

#include <algorithm>
#include <cmath>

#include "base/text_scan.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    const auto start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const auto end = std::min(line.find(' ', start), line.size());
    fields.push_back(line.substr(start, end - start));
    at = end;
  }
  return fields;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    lines.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

std::optional<double> quota_of(std::optional<std::uint64_t> quota, std::optional<std::uint64_t> period) {
  if (!quota || !period || *quota == 0 || *period == 0) return std::nullopt;
  return static_cast<double>(*quota) / static_cast<double>(*period);
}

// mountinfo escapes blanks and backslashes in paths as octal ("\040").
std::string unescaped(std::string_view text) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2]) && octal(text[i + 3])) {
      plain += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

bool names_cpu_controller(std::string_view list) {
  std::size_t at = 0;
  while (at <= list.size()) {
    const auto end = std::min(list.find(',', at), list.size());
    if (list.substr(at, end - at) == "cpu") return true;
    at = end + 1;
  }
  return false;
}

// The folder for `group` (a path as /proc/self/cgroup gives it) under a mount of its
// hierarchy whose root is `root`: nothing when the group lies outside what is mounted.
std::optional<fs::path> folder_under(std::string_view root, std::string_view group, std::string_view mount_point) {
  std::string_view rest = group;
  if (root != "/") {
    if (group.substr(0, root.size()) != root || (group.size() > root.size() && group[root.size()] != '/')) {
      return std::nullopt;
    }
    rest = group.substr(root.size());
  }
  fs::path folder(unescaped(mount_point));
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (!rest.empty()) folder /= fs::path(std::string(rest));
  return folder;
}

}  // namespace

unsigned quota_processors(double quota) {
  if (!(quota > 0)) return 1;
  const double up = std::ceil(quota - 1e-9);
  return up < 1 ? 1u : up > 1e6 ? 1000000u : static_cast<unsigned>(up);
}

std::optional<double> cgroup2_cpu_max(std::string_view text) {
  const auto fields = fields_of(trimmed(text));
  if (fields.size() != 2 || fields[0] == "max") return std::nullopt;
  return quota_of(whole_number(fields[0]), whole_number(fields[1]));
}

std::optional<double> cgroup1_cfs_quota(std::string_view quota, std::string_view period) {
  return quota_of(whole_number(trimmed(quota)), whole_number(trimmed(period)));  // "-1" is no number
}

std::vector<cgroup_folder> cpu_cgroup_folders(std::string_view proc_cgroup, std::string_view mountinfo) {
  // The process's group in each hierarchy: "0::<path>" for v2, "<id>:<controllers>:<path>" for v1.
  std::optional<std::string_view> v2_group, v1_group;
  for (const auto line : lines_of(proc_cgroup)) {
    const auto first = line.find(':');
    const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const auto controllers = line.substr(first + 1, second - first - 1);
    const auto group = line.substr(second + 1);
    if (line.substr(0, first) == "0" && controllers.empty()) v2_group = group;
    if (names_cpu_controller(controllers)) v1_group = group;
  }
  std::vector<cgroup_folder> folders;
  // mountinfo: "<id> <parent> <major:minor> <root> <mount point> <options> [tags] - <type> <source> <super options>".
  for (const auto line : lines_of(mountinfo)) {
    const auto fields = fields_of(line);
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    // After the dash: the type, the source and the super options (v1: its controllers).
    const auto after = fields.end() - dash;
    if (fields.size() < 5 || after < 2) continue;
    std::optional<fs::path> folder;
    const bool v2 = dash[1] == "cgroup2";
    if (v2 && v2_group) {
      folder = folder_under(fields[3], *v2_group, fields[4]);
    } else if (dash[1] == "cgroup" && v1_group && after >= 4 && names_cpu_controller(dash[3])) {
      folder = folder_under(fields[3], *v1_group, fields[4]);
    }
    if (folder) folders.push_back({*folder, fs::path(unescaped(fields[4])), v2});
  }
  return folders;
}

std::optional<unsigned> slurm_cpus_per_task(const char* job_id, const char* cpus_per_task) {
  if (job_id == nullptr || *job_id == '\0' || cpus_per_task == nullptr) return std::nullopt;
  const auto count = whole_number(cpus_per_task);
  if (!count || *count == 0 || *count > 1000000) return std::nullopt;
  return static_cast<unsigned>(*count);
}

processor_count combine_limits(const processor_limits& limits) {
  processor_count count;
  count.machine = std::max(1u, limits.machine);
  count.usable = count.machine;
  const auto take = [&](std::optional<unsigned> limit, const char* name) {
    if (limit && *limit >= 1 && *limit < count.usable) {
      count.usable = *limit;
      count.limited_by = name;
    }
  };
  take(limits.affinity, "the affinity mask");
  if (limits.quota) take(quota_processors(*limits.quota), "the CPU quota");
  take(limits.slurm, "SLURM_CPUS_PER_TASK");
  return count;
}

}  // namespace qm
