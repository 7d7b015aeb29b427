#pragma once
// The block stage without processes: the group fixture's table, work folder and modelled
// archiver, the first blocks made from its groups, and what the stage's tests read of the
// runs. The tests of each step sit in the file named for the step's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assembly/blocks/block.h"
#include "assembly/blocks/block_budget.h"
#include "assembly/blocks/block_finish.h"
#include "assembly/blocks/block_lists.h"
#include "assembly/blocks/block_start.h"
#include "assembly/blocks/block_trials.h"
#include "assembly/group/assembly_fixture.h"

namespace qm::testing {

// /fast's block samples, and the size above which its finishing runs a few chains whole.
inline sample_plan fast_block_samples() { return *level_of(level_id::fast).blocks.samples; }
inline std::uint64_t fast_whole_runs_above() { return level_of(level_id::fast).blocks.finishing.whole_runs_above; }

class block_stage_test : public assembly_test {
 protected:
  using sizes = std::optional<std::uint64_t>;

  // The codec text of a run without the dictionary and the cycles every run shares (bounded
  // cycles stay).
  static std::string short_codec(const run_request& request) {
    std::string codec = codec_of(request);
    for (const std::string common : {":d512m", ":mc4294967295"}) {
      if (const auto at = codec.find(common); at != std::string::npos) codec.erase(at, common.size());
    }
    return codec;
  }

  static bool has(const std::string& codec, const std::string& part) { return codec.find(part) != std::string::npos; }

  // A run of the merging's quick look: its codec has few fast bytes and hash chains.
  static bool quick_look(const run_request& request) {
    return std::any_of(request.args.begin(), request.args.end(),
                       [](const std::string& arg) { return has(arg, "fb32:mf=hc4"); });
  }

  // A file's decision as the block stage reads it: its item and its own record.
  static file_decision decided(std::string item, const param_record& record) { return {std::move(item), 0, record}; }

  // The first blocks' list files, as the stage writes them; a test removes them by its blocks.
  static void write_block_lists(const archive_paths& paths, const std::vector<block>& blocks) {
    block_lists written;
    for (const block& item : blocks) write_block_list(paths, item, written);
  }
  static void remove_block_lists(const archive_paths& paths, const std::vector<block>& blocks) {
    for (const block& item : blocks) remove_file(paths.list_file(item.entry.list_number));
  }
  // The list files a test's steps wrote: those `lists` took, and the blocks'.
  void remove_lists(const block_lists& lists, const std::vector<block>& blocks) {
    remove_written_lists(paths, lists);
    remove_block_lists(paths, blocks);
  }

  // The first blocks of the groups in the table, their lists written.
  std::vector<block> make_blocks() {
    std::vector<block> blocks = blocks_from_groups(table, static_cast<std::uint32_t>(table.entries.size() + 1));
    write_block_lists(paths, blocks);
    return blocks;
  }

  // The context a test's own calls of the stage's steps share, with an engine of `jobs` runs
  // at once; both last as long as the test.
  archive_context& steps_context(unsigned jobs = 2) {
    engines_.push_back(
        std::make_unique<trial_engine>(runner, capture.get(), jobs, std::numeric_limits<std::uint64_t>::max()));
    contexts_.push_back(
        std::make_unique<archive_context>(archive_context{settings, paths, *engines_.back(), capture.get()}));
    return *contexts_.back();
  }

  // Every third run ends late, so that later trials end first: what is decided must not depend
  // on it.
  void end_runs_out_of_order() {
    ended_ = 0;
    runner.delay = [this](const run_request&) { return std::chrono::milliseconds(ended_++ % 3 == 0 ? 6 : 0); };
  }

  // Measures and finishes the blocks with `jobs` runs at once, at /fast's level or the
  // default's; returns the lines printed.
  std::string finish(std::vector<block>& blocks, bool fast_level, unsigned jobs = 1,
                     block_budget budget = block_budget::unbounded()) {
    const search_level level = settings.level;
    settings.level = level_of(fast_level ? level_id::fast : level_id::full);
    archive_context& context = steps_context(jobs);
    const std::size_t from = capture.out().size();
    EXPECT_TRUE(measure_blocks(context, blocks));
    finish_blocks(context, blocks, budget);
    settings.level = level;
    return capture.out().substr(from);
  }

  std::vector<std::string> codecs_run(std::size_t from = 0) const {
    std::vector<std::string> codecs;
    const auto requests = runner.requests();
    for (std::size_t i = from; i < requests.size(); ++i) codecs.push_back(short_codec(requests[i]));
    return codecs;
  }

 private:
  std::vector<std::unique_ptr<trial_engine>> engines_;
  std::vector<std::unique_ptr<archive_context>> contexts_;
  std::atomic<int> ended_{0};
};

}  // namespace qm::testing
