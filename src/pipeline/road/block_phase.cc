#include "pipeline/road/block_phase.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <map>

#include "assembly/blocks/block.h"
#include "assembly/blocks/block_archive.h"
#include "assembly/blocks/block_budget.h"
#include "assembly/blocks/block_filters.h"
#include "assembly/blocks/block_finish.h"
#include "assembly/blocks/block_gather.h"
#include "assembly/blocks/block_lists.h"
#include "assembly/blocks/block_merge.h"
#include "assembly/blocks/block_split.h"
#include "assembly/blocks/block_start.h"
#include "assembly/blocks/block_trials.h"
#include "base/errors.h"
#include "base/text_format.h"
#include "pipeline/keeping/block_records.h"
#include "platform/file_utils.h"
#include "search/grouping.h"
#include "trials/trial_engine.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

std::string outcome_line(const block_stage_report& report) {
  if (!report.size) return "The block stage made no archive: " + report.given_up + "\n";
  std::string line = format_text("Blocks: %" PRIu32 " block%s (%" PRIu64 " merged, %" PRIu64 " split off), %" PRIu64
                                 " finished with another method, %" PRIu64 " bytes, %" PRIu64 " archiver runs",
                                 report.blocks, report.blocks == 1 ? "" : "s", report.merges, report.splits,
                                 report.chains_changed, *report.size, report.runs);
  // Zero stands for a search result whose size could not be read, so there is nothing to compare
  // with.
  if (report.search_size == 0) return line + "\n";
  const char* const started_from = " than the result of the search it started from\n";
  if (*report.size < report.search_size) {
    return line + ", " + counted(report.search_size - *report.size, "byte") + " smaller" + started_from;
  }
  // The two branches keep the unsigned subtraction from wrapping; equal sizes come here with a
  // difference of 0.
  return line + ", " + counted(*report.size - report.search_size, "byte") + " larger" + started_from;
}

// Where the budget left trials out: what the stage compressed before the assembly.
std::string budget_line(const block_budget& budget) {
  // Gives bytes as a multiple of the input: 300 bytes for an input of 100 is 3.0. An empty input
  // gives 0.0 instead of a division by zero.
  const auto share = [&](std::uint64_t bytes) {
    return budget.input_bytes() == 0 ? 0.0 : static_cast<double>(bytes) / static_cast<double>(budget.input_bytes());
  };
  return format_text("Block budget: %.1f times the input's bytes compressed, of %.0f; %s left out\n",
                     share(budget.spent()), share(budget.limit()), counted(budget.left_out(), "trial").c_str());
}

// How long adding `adding` blocks one run each may take, from what measuring `measured` blocks
// took on the deadline's clock (`measuring`, up to `parallel` runs at once, each block once): as
// if run after run, per block, and half as much more (a finished chain may be slower). Gathering
// and splitting change the count, so the room follows the blocks that are to be added.
std::chrono::steady_clock::duration adding_room(std::chrono::steady_clock::duration measuring, std::size_t parallel,
                                                std::size_t measured, std::size_t adding) {
  const auto one_after_another = measuring * static_cast<std::int64_t>(std::max<std::size_t>(parallel, 1));
  return one_after_another * static_cast<std::int64_t>(adding) * 3 /
         (2 * static_cast<std::int64_t>(std::max<std::size_t>(measured, 1)));
}

// Under a deadline the finishing ends `room` before it, so that a finishing the budget cuts
// short still leaves time to add the blocks as it left them: each block's chain and size
// change together, and only for a chain judged on the whole block, so they stand. False when
// the budget cut it.
bool finish_keeping_room(archive_context& context, std::vector<block>& blocks, block_budget& budget,
                         std::chrono::steady_clock::duration room) {
  const std::optional<search_deadline> deadline = context.engine.deadline();
  if (!deadline) {
    finish_blocks(context, blocks, budget);
    return true;
  }
  context.engine.set_deadline(search_deadline{deadline->now, deadline->at - room});
  try {
    finish_blocks(context, blocks, budget);
  } catch (const budget_ended_error&) {
    context.engine.set_deadline(deadline);
    context.out.clear_status_line();
    context.out.print("The time budget ended the finishing: the blocks are added as it left them\n");
    return false;
  }
  context.engine.set_deadline(deadline);
  return true;
}

}  // namespace

std::optional<result_candidate> run_block_stage(input_run& input, archive_context& context, run_records& records,
                                                const group_table& table, const fs::path& search_result,
                                                const std::vector<file_decision>& decisions,
                                                const block_stage_role& role) {
  if (input.settings.no_blocks || table.entries.empty()) return std::nullopt;
  input.phases.begin(role.phase);
  block_stage_report& stage_report = (role.quick ? input.report.quick_blocks : input.report.blocks).emplace();
  stage_report.search_size = try_measure_size(search_result).value_or(0);
  const std::uint64_t runs_before = context.engine.runs_started();
  const auto first_list = static_cast<std::uint32_t>(table.entries.size() + 1);
  std::map<std::string, std::uint64_t> file_bytes;
  for (const auto& decision : decisions) file_bytes[decision.item] = decision.size;
  std::vector<block> blocks = blocks_from_groups(table, first_list);
  std::uint64_t input_bytes = 0;
  for (const block& item : blocks) input_bytes += item.entry.data_bytes;
  block_budget budget(input_bytes, context.settings.level.blocks.budget, std::move(file_bytes));
  stage_report.blocks = static_cast<std::uint32_t>(blocks.size());
  block_lists lists{first_list + static_cast<std::uint32_t>(blocks.size()), {}};
  const fs::path archive = context.paths.tagged_archive("blocks");
  context.out.print(format_text("\n============================\n%s: %zu block%s, each alone:\n", role.heading,
                                blocks.size(), blocks.size() == 1 ? "" : "s"));
  std::optional<std::uint64_t> size;
  // Every trial up to the assembly is judged by its size alone: the sizes an interrupted
  // run recorded answer them, so the stage goes on where it was and decides as it did.
  block_trial_memo sizes(records);
  const auto remove_scratch_archives = [&] {
    for (unsigned number = 0; number < scratch_name_count(input.settings.jobs); ++number) {
      remove_scratch(scratch_path(context.paths.test_archive(), number));
    }
  };
  try {
    for (const block& item : blocks) write_block_list(context.paths, item, lists);
    std::optional<memo_in_use> memo(std::in_place, context.engine, sizes);
    budget.count(input_bytes);
    const std::optional<search_deadline> deadline = context.engine.deadline();
    const auto measuring_started = deadline ? deadline->now() : std::chrono::steady_clock::time_point{};
    if (measure_blocks(context, blocks)) {
      const std::chrono::steady_clock::duration measuring =
          deadline ? deadline->now() - measuring_started : std::chrono::steady_clock::duration{};
      const std::size_t parallel = std::min<std::size_t>(input.settings.jobs, blocks.size());
      const std::size_t measured = blocks.size();
      // Files of one type first (they share the most), then blocks of one kind, then the
      // filters in front of what was joined.
      const std::uint64_t archive_cost = measure_archive_cost(context, blocks);
      stage_report.merges = gather_blocks(context, blocks, lists, budget, archive_cost);
      stage_report.merges += merge_blocks(context, blocks, lists, budget, archive_cost);
      choose_block_filters(context, blocks, decisions, budget);
      stage_report.splits = split_blocks(context, blocks, decisions, lists, budget, archive_cost);
      const std::vector<block> started = blocks;
      if (!finish_keeping_room(context, blocks, budget, adding_room(measuring, parallel, measured, blocks.size()))) {
        stage_report.ended_by_budget = true;
        remove_scratch_archives();
      }
      memo.reset();
      if (budget.left_out() > 0) context.out.print(budget_line(budget));
      for (std::size_t index = 0; index < blocks.size(); ++index) {
        if (blocks[index].size != started[index].size) ++stage_report.chains_changed;
      }
      stage_report.blocks = static_cast<std::uint32_t>(blocks.size());
      size = assemble_blocks(context, blocks, archive);
      if (!size) stage_report.given_up = "adding a block failed";
    } else {
      stage_report.given_up = "a block could not be measured";
    }
  } catch (const budget_ended_error&) {
    context.out.clear_status_line();
    stage_report.given_up = "the time budget ended it; the same command goes on from its records";
    stage_report.ended_by_budget = true;
    size.reset();
    remove_scratch_archives();
  } catch (const archive_error& error) {
    // A list that cannot be written, a failed rename, a job step Slurm could not run: the
    // stage is given up, and the results finished before compete as without it.
    context.out.clear_status_line();
    context.out.print_warning(std::string("Warning: the block stage was given up: ") + error.what() + "\n");
    stage_report.given_up = std::string("given up: ") + error.what();
    size.reset();
    remove_scratch_archives();
  } catch (...) {
    remove_written_lists(context.paths, lists);
    remove_file(archive);
    throw;
  }
  remove_written_lists(context.paths, lists);
  if (const auto& failure = sizes.keep_failure()) {
    context.out.print_warning("Warning: the block stage's trial sizes were not all kept in the records (" + *failure +
                              "): a run that goes on from this one runs those trials again\n");
  }
  stage_report.runs = context.engine.runs_started() - runs_before;
  stage_report.size = size;
  if (!size) remove_file(archive);
  context.out.print(outcome_line(stage_report));
  if (!size) return std::nullopt;
  return result_candidate{block_stage_result_label, archive, *size, {result_source::block_stage}};
}

}  // namespace qm
