#include "cli/settings.h"

#include <optional>

#include "base/text_format.h"
#include "platform/default_archiver.h"

namespace qm {

unsigned usable_processor_count() { return usable_processors().usable; }

std::string processors_line(const processor_count& count) {
  if (count.limited_by.empty() || count.usable >= count.machine) {
    return format_text("Processors: %u, the default of /j#\n", count.usable);
  }
  return format_text("Processors: %u of %u (%s), the default of /j#\n", count.usable, count.machine,
                     count.limited_by.c_str());
}

run_settings default_settings() {
  run_settings settings;
  settings.archiver_path = default_archiver_path();
  settings.jobs = usable_processor_count();
  return settings;
}

// The allocation counts only with /cluster, and a positive /j outranks its task count: with 64
// tasks, /j8 keeps 8 while /j0 gives 64.
void apply_allocation(run_settings& settings, const std::optional<slurm_allocation>& allocation) {
  if (!settings.use_cluster || !allocation) return;
  settings.cluster = allocation;
  if (!settings.jobs_given) settings.jobs = allocation->tasks;
}

// Adds up parts made of digits and one unit letter, in any order and with repeats: "1h30m" adds
// 3600, then 1800, and returns 5400. One bad part refuses the whole text.
std::optional<std::chrono::seconds> parse_time_budget(std::string_view text) {
  std::chrono::seconds total{0};
  if (text.empty()) return std::nullopt;
  while (!text.empty()) {
    const std::size_t digits = text.find_first_not_of("0123456789");
    // A number without its unit, or a unit without its number; at most 9 digits a part.
    if (digits == 0 || digits == std::string_view::npos || digits > 9) return std::nullopt;
    // With nine digits at most, stoll cannot go out of range, and one part stays below 3.6e12
    // seconds even in hours.
    const std::int64_t amount = std::stoll(std::string(text.substr(0, digits)));
    switch (text[digits]) {
      case 'h':
        total += std::chrono::hours(amount);
        break;
      case 'm':
        total += std::chrono::minutes(amount);
        break;
      case 's':
        total += std::chrono::seconds(amount);
        break;
      default:
        return std::nullopt;
    }
    text.remove_prefix(digits + 1);
  }
  // Ten years is no budget any more, and a clock's time points overflow not far beyond.
  if (total.count() <= 0 || total > std::chrono::hours(24 * 365 * 10)) return std::nullopt;
  return total;
}

std::string version_text() {
  const std::string_view banner = banner_text;
  // Keeps the banner's first line with its line break. Without a break, npos + 1 wraps to 0 and
  // the banner is left out.
  return std::string(banner.substr(0, banner.find('\n') + 1)) + "Package: quillmark " + QUILLMARK_PACKAGE_VERSION +
         "\n";
}

}  // namespace qm
