#pragma once
// The time budget ("/time#") as the limit on one input's road (road.h).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assembly/rivals/competition.h"
#include "pipeline/reports/archive_report.h"
#include "pipeline/road/input_run.h"
#include "pipeline/road/road_limit.h"
#include "search/grouping.h"
#include "trials/archive_context.h"

namespace qm {

// Spends the budget so that a finished result exists early and gets better while time is
// left, and keeps the finish's reserve: 7-Zip's own archives first, then the quick search
// (/fast), then the block stage on its groups, then the full search and its block stage; a
// search the budget ends is given up, and every result finished before competes, as without
// a budget (so a budget the full search fits in gives the default's archive). Both searches
// keep checkpoints, so the same command goes further. Under /fast the /fast search is the
// only one. Notes in the report what was done and what was left undone; folders alone it
// leaves to the road without a limit, since there is nothing to search.
class budget_limit final : public road_limit {
 public:
  // `input_time`: what reading the input took, on the budget's own clock (input.budget).
  budget_limit(input_run& input, archive_context& context, std::chrono::steady_clock::duration input_time);

  bool begins(const std::vector<std::string>& files) override;
  // Throws archive_error when the budget ended before they were made.
  std::optional<std::vector<result_candidate>> rivals_first(const make_candidates& make) override;
  std::function<void(const group_table&)> groups_formed(const search_settings& search) override;
  bool run_search(finished_search& search, const std::function<void()>& run) override;
  void quick_search_done(const reserve_search& quick) override;
  bool blocks_before_full_search() const override { return true; }
  void block_stage_starts(const std::vector<reserve_search>& finished, const reserve_search* under_way) override;
  bool early_block_stage_done(const char* name, bool ended_by_limit) override;
  void early_blocks_kept(const reserve_search& groups) override;
  void full_search_starts() override;
  void searches_over(bool recorded_progress) override;
  void competition_begins(const std::string& full_search, bool finished) override;
  void result_kept_from(const std::string& from) override;

 private:
  // The deadline keeps the finish's reserve: the longer one while the result may be slow to
  // test.
  void keep_reserve(bool slow);

  input_run& input_;
  archive_context& context_;
  std::chrono::steady_clock::duration input_time_;
  bool extracted_;
  std::uint64_t data_bytes_ = 0;
  budget_report* note_ = nullptr;
  std::chrono::steady_clock::duration reserve_{};
  std::chrono::steady_clock::duration quick_reserve_{};
  std::chrono::steady_clock::duration slow_reserve_{};
  std::vector<result_candidate> rivals_;
  bool best_slow_ = false;   // the smallest finished result may be slow to test
  bool early_slow_ = false;  // the block stage's result kept aside may be
};

// Whether the finish may have to test an archive that decodes slowly (PPMd, BZip2): the
// smallest finished result is one (of equal sizes the earlier: the searches', in the order
// given, before 7-Zip's own), or the stage under way starts from groups that may hold one
// (`under_way`: the groups a search forms, or those the block stage starts from).
bool finish_may_be_slow(const std::vector<result_candidate>& one_shots, const std::vector<reserve_search>& finished,
                        const reserve_search* under_way = nullptr);

}  // namespace qm
