#pragma once
// The group pass: adds each group to the result archive with its own method chain,
// re-tuning on the growing archive.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "search/grouping.h"
#include "search/record.h"
#include "trials/archive_context.h"

namespace qm {

// Going on from an earlier, interrupted pass.
struct group_pass_resume {
  // The first groups_done groups already lie in groups_archive(): the pass starts after them.
  std::uint32_t groups_done = 0;
  // Steps of the next group (position groups_done) that an earlier run finished.
  std::optional<group_steps> steps;
  // Called after each group with the number of groups the groups archive now holds.
  std::function<void(std::uint32_t groups_done, const std::filesystem::path& groups)> after_group;
  // Called after each step of a group (its position in the pass, from 0) that writes no archive.
  std::function<void(std::uint32_t group, const group_steps& steps)> after_step;
};

// Adds every group of the table, in slot order, and returns the path of the archive
// that holds them all: groups_archive().
// Throws archive_error when a group cannot be added.
// on_start, when given, is told the table slot of each group as its turn begins.
using on_group_start = std::function<void(std::size_t slot)>;
std::filesystem::path group_pass(archive_context& context, group_table& table, const group_pass_resume& resume = {},
                                 const on_group_start& on_start = {});

// Where the groups accumulate: the best archive at levels up to 3, the cycle archive above.
std::filesystem::path groups_archive(const archive_context& context);

// The archiver runs the group pass makes for this group, known before it starts (under
// /fast a typical count).
std::uint64_t planned_group_runs(const search_settings& settings, const group_entry& entry);

}  // namespace qm
