#pragma once
// What limits the road of one input (road.h). This one limits nothing: every stage runs to
// its end, and 7-Zip's own archives are made at the competition. A time budget
// (budget_limit.h) decides what each stage may do and where the road stops.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assembly/rivals/competition.h"
#include "pipeline/road/search_stages.h"
#include "search/grouping.h"
#include "search/record.h"
#include "sevenzip/search_settings.h"

namespace qm {

// A search as the limit sees it: its groups and result, and its settings.
struct reserve_search {
  const finished_search& search;
  const search_settings& settings;
};

using make_candidates = std::function<std::vector<result_candidate>()>;

class road_limit {
 public:
  road_limit() = default;
  road_limit(const road_limit&) = delete;
  road_limit& operator=(const road_limit&) = delete;
  virtual ~road_limit() = default;

  // Before every stage, with the input's files: false when there is nothing to limit (the
  // road then walks without this limit).
  virtual bool begins(const std::vector<std::string>& /*files*/) { return true; }
  // 7-Zip's own archives made by `make` before the searches, so that a result exists early;
  // none when they are made at the competition.
  virtual std::optional<std::vector<result_candidate>> rivals_first(const make_candidates& /*make*/) {
    return std::nullopt;
  }
  // What hears of a search's groups once its per-file phase has formed them.
  virtual std::function<void(const group_table&)> groups_formed(const search_settings& /*search*/) { return {}; }
  // Runs one search; false when the limit ended it: it is then given up whole, and the road
  // stops.
  virtual bool run_search(finished_search& /*search*/, const std::function<void()>& run) {
    run();
    return true;
  }
  // The quick search finished.
  virtual void quick_search_done(const reserve_search& /*quick*/) {}
  // Whether the quick search's groups become blocks before the full search: what saves the
  // most for its time comes first.
  virtual bool blocks_before_full_search() const { return false; }
  // A block stage starts from the groups of `under_way` (none: it finds no search with a
  // result), with these searches finished.
  virtual void block_stage_starts(const std::vector<reserve_search>& /*finished*/,
                                  const reserve_search* /*under_way*/) {}
  // The block stage before the full search ended; false when the limit ended it: the road
  // stops.
  virtual bool early_block_stage_done(const char* /*name*/, bool /*ended_by_limit*/) { return true; }
  // Its result is kept aside for the competition; it keeps the codecs of these groups.
  virtual void early_blocks_kept(const reserve_search& /*groups*/) {}
  // The full search starts after the quick search.
  virtual void full_search_starts() {}
  // No search runs any more; `recorded_progress`: this run recorded what a later run goes on from.
  virtual void searches_over(bool /*recorded_progress*/) {}
  // The competition begins; `full_search` is the full search's name, `finished` whether it
  // finished.
  virtual void competition_begins(const std::string& /*full_search*/, bool /*finished*/) {}
  // `from` gave the result that was kept.
  virtual void result_kept_from(const std::string& /*from*/) {}
};

}  // namespace qm
