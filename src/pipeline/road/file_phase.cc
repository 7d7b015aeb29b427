#include "pipeline/road/file_phase.h"

#include <cinttypes>
#include <functional>
#include <optional>
#include <utility>

#include "assembly/group/group_pass.h"
#include "base/text_format.h"
#include "search/search_or_recall.h"
#include "platform/file_utils.h"
#include "search/fast_search.h"
#include "search/grouping.h"
#include "sevenzip/list_file.h"

namespace qm {
namespace {

// Each item is looked at once: a folder, or a file and its size (for the status line's
// plan and for the report's decisions alike).
struct item_facts {
  bool folder = false;
  std::uint64_t size = 0;
};

std::vector<item_facts> look_at(const archive_paths& paths, const std::vector<std::string>& items) {
  std::vector<item_facts> facts;
  facts.reserve(items.size());
  for (const auto& item : items) {
    const bool folder = is_folder(paths.item(item));
    // A file that cannot be measured counts as 0 bytes, the same as a folder, so the flag and not
    // the size tells the two apart.
    facts.push_back({folder, folder ? 0 : try_measure_size(paths.item(item)).value_or(0)});
  }
  return facts;
}

using file_step = std::function<void(const std::string& item, std::uint64_t size)>;

// Prints each item's head in list order, lists the folders for their entries, and hands
// each file to `decide`.
void walk_items(archive_context& context, const std::vector<std::string>& items, const std::vector<item_facts>& facts,
                bool skip_dirs, const file_step& decide) {
  const std::uint64_t count = items.size();
  // Positions start at 1 for display and are shifted back for the lookup: of 7 items, the third
  // prints [3/7] and reads items[2].
  for (std::uint64_t position = 1; position <= count; ++position) {
    const std::string& item = items[position - 1];
    const item_facts& fact = facts[position - 1];
    if (fact.folder) {
      print_item_head(context, "Directory", position, count, item);
      // The finishing stage reads this list and adds no folder entries when the file does not
      // exist, which is how skip_dirs takes effect there.
      if (!skip_dirs) append_list_line(context.paths.list_file(0), item);
      continue;
    }
    print_item_head(context, "File", position, count, item);
    decide(item, fact.size);
  }
}

// The full search: one file after another, each searched or recalled on its own.
void search_one_by_one(file_phase& phase, const std::vector<std::string>& items, const std::vector<item_facts>& facts,
                       bool skip_dirs) {
  archive_context& context = phase.context;
  std::vector<std::uint64_t> sizes;
  for (const item_facts& fact : facts) {
    if (!fact.folder) sizes.push_back(fact.size);
  }
  phase.progress.start_files(std::move(sizes));
  phase.progress.plan_groups(group_plan(phase.table, context.settings));
  walk_items(context, items, facts, skip_dirs, [&](const std::string& item, std::uint64_t size) {
    phase.progress.start_file();
    const param_record record = search_or_recall(context, phase.records, item);
    const std::size_t slot = assign_group(phase.table, record, item, context.settings.ignore_level, context.paths);
    phase.decisions.push_back({item, size, record});
    phase.progress.finish_file();
    // Only the group the file joined changes its plan.
    phase.progress.plan_group(slot, planned_group_of(*phase.table.entries[slot], context.settings));
    context.out.clear_status_line();
  });
}

// /fast decides every file's record up front, in a few batch runs, and then shows them.
void decide_in_batches(file_phase& phase, const std::vector<std::string>& items, const std::vector<item_facts>& facts,
                       const std::vector<std::string>& files, bool skip_dirs) {
  archive_context& context = phase.context;
  phase.progress.start_batched_files(files.size());
  // Stays empty unless the batch search sets it, and then the closing line with the run count is
  // not printed.
  std::optional<std::uint64_t> runs;
  const std::vector<fast_file_outcome> outcomes = fast_search_or_recall(context, phase.records, files, runs);
  std::size_t next = 0;
  walk_items(context, items, facts, skip_dirs, [&](const std::string& item, std::uint64_t size) {
    // Outcomes are matched by order, not by name, and `next` moves on files only. For items a,
    // folder d, b, the outcomes 0 and 1 belong to a and b. This needs one outcome for each entry
    // of `files`, in the same order.
    const fast_file_outcome& outcome = outcomes[next++];
    context.out.print(outcome.text);
    assign_group(phase.table, outcome.record, item, context.settings.ignore_level, context.paths);
    phase.decisions.push_back({item, size, outcome.record});
  });
  if (runs) context.out.print(format_text("\nPer-file search: %" PRIu64 " archiver runs\n", *runs));
}

}  // namespace

std::vector<std::string> search_items(file_phase& phase, const std::vector<std::string>& items, bool skip_dirs) {
  const std::vector<item_facts> facts = look_at(phase.context.paths, items);
  std::vector<std::string> files;
  for (std::size_t index = 0; index < items.size(); ++index) {
    if (!facts[index].folder) files.push_back(items[index]);
  }
  if (phase.context.settings.level.files == file_search_plan::batches) {
    decide_in_batches(phase, items, facts, files, skip_dirs);
  } else {
    search_one_by_one(phase, items, facts, skip_dirs);
  }
  return files;
}

void print_item_head(archive_context& context, const char* kind, std::uint64_t position, std::uint64_t count,
                     const std::string& item) {
  context.out.print("\n-----------------\n");
  context.out.print(format_text("[%" PRIu64 "/%" PRIu64 "] %s: %s\n", position, count, kind, item.c_str()));
}

planned_group planned_group_of(const group_entry& entry, const search_settings& settings) {
  // A large group's ordered searches run on a sample.
  const std::optional<sample_plan>& sample = settings.level.group_samples;
  const std::uint64_t bytes = sample && entry.data_bytes > sample->above ? sample->bytes : entry.data_bytes;
  return {planned_group_runs(settings, entry), bytes};
}

std::vector<planned_group> group_plan(const group_table& table, const search_settings& settings) {
  std::vector<planned_group> plan;
  plan.reserve(table.entries.size());
  for (const auto& entry : table.entries) plan.push_back(planned_group_of(*entry, settings));
  return plan;
}

}  // namespace qm
