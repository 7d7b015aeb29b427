// Under a time budget the finish keeps time to test the result; a result in PPMd or BZip2
// takes far longer to test. Which reserve holds follows from the finished results and from
// the groups the stage under way starts from.
#include <gtest/gtest.h>

#include "pipeline/road/budget_limit.h"
#include "search/grouping.h"
#include "sevenzip/codecs.h"

namespace qm {
namespace {

finished_search search_of(std::uint8_t codec, std::optional<std::uint64_t> size) {
  finished_search search{"a search", search_result_label, {}, {}, {}};
  search.table.entries.push_back(std::make_unique<group_entry>(group_entry{param_record{0, 0, codec, 3, 0, 2}, 1, 100}));
  if (size) search.result = result_candidate{search_result_label, "a.7z", *size};
  return search;
}

TEST(BudgetReserve, TheSlowReserveHoldsWhileTheResultTheFinishMayGetDecodesSlowly) {
  const search_settings settings;  // groups that agree in their codec
  // The one-shots by their rows of one_shot_kinds().
  const result_candidate lzma_one_shot{"7-Zip -mx=9", "mx9.7z", 1000, {result_source::one_shot, 0}};
  const result_candidate ppmd_one_shot{"7-Zip -mx=9 -m0=PPMd", "ppmd.7z", 1100, {result_source::one_shot, 1}};
  const finished_search ppmd_quick = search_of(codec_ppmd, 1050);
  const finished_search lzma_full = search_of(codec_lzma2, 1080);
  const finished_search lzma_quick_smaller = search_of(codec_lzma2, 990);
  const finished_search ppmd_full_equal = search_of(codec_ppmd, 990);
  const std::vector<result_candidate> one_shots{lzma_one_shot, ppmd_one_shot};
  struct row {
    const char* what;
    std::vector<reserve_search> finished;
    const finished_search* under_way;
    bool slow;
  };
  const row rows[] = {
      {"7-Zip's LZMA archive is the smallest", {}, nullptr, false},
      {"the quick search's PPMd result is larger than 7-Zip's own", {{ppmd_quick, settings}}, nullptr, false},
      // The defect: the stage began from the quick search's PPMd groups (its result smaller
      // than the full search's) with the reserve of an LZMA result.
      {"the block stage starts from the quick search's PPMd groups",
       {{lzma_full, settings}, {ppmd_quick, settings}},
       &ppmd_quick,
       true},
      {"the block stage starts from LZMA groups", {{lzma_full, settings}, {ppmd_quick, settings}}, &lzma_full, false},
      {"a PPMd search's result is the smallest", {{ppmd_full_equal, settings}}, nullptr, true},
      {"of equal sizes the earlier search's: LZMA",
       {{lzma_quick_smaller, settings}, {ppmd_full_equal, settings}},
       nullptr,
       false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::optional<reserve_search> stage =
        r.under_way ? std::optional<reserve_search>(reserve_search{*r.under_way, settings}) : std::nullopt;
    EXPECT_EQ(finish_may_be_slow(one_shots, r.finished, stage ? &*stage : nullptr), r.slow);
  }
  EXPECT_TRUE(finish_may_be_slow({ppmd_one_shot}, {})) << "7-Zip's PPMd archive alone";
}

}  // namespace
}  // namespace qm
