#include "pipeline/road/group_phase.h"
#include "search/grouping.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "pipeline/reports/json_report.h"

namespace qm {
namespace {

using json = nlohmann::json;

// The report names for each group the method its archive holds: the codec cycle leaves the
// last turn's codec in the group's record, whichever turn won.
TEST(GroupPhase, TheReportNamesTheMethodEachGroupHolds) {
  group_table table;
  table.entries.push_back(std::make_unique<group_entry>(
      group_entry{param_record{filter_none, 0, codec_lzma, 0, 0, 0}, 1, 600, {"a.txt"}}));
  table.entries.back()->tuned_chain = method_chain{{filter_none, 0}, codec_method::ppmd(3), {}};
  table.entries.push_back(std::make_unique<group_entry>(
      group_entry{param_record{filter_delta, 4, codec_lzma2, 3, 0, 2}, 2, 400, {"b.wav"}}));
  table.entries.back()->tuned_chain =
      method_chain{{filter_delta, 4}, codec_method::lzma_with(codec_lzma, {2, 1, 0}, 64), {}};
  // A group of a checkpoint whose line kept no chain: its record is all there is.
  table.entries.push_back(std::make_unique<group_entry>(
      group_entry{param_record{filter_bcj, 0, codec_bzip2, 0, 0, 0}, 3, 100, {"c.exe"}}));
  archive_report report;
  report.files = {{"a.txt", 600, {}, 0}, {"b.wav", 400, {}, 0}, {"c.exe", 100, {}, 0}};
  record_groups(table, report);

  const json groups = json::parse(report_line(report, run_settings{}, archiver_identity{}))["groups"];
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0]["codec"], "PPMd");
  EXPECT_EQ(groups[0]["order"], 3);
  EXPECT_EQ(groups[1]["filter"], "Delta");
  EXPECT_EQ(groups[1]["delta_distance"], 4);
  EXPECT_EQ(groups[1]["codec"], "LZMA");
  EXPECT_EQ((std::vector<int>{groups[1]["lc"], groups[1]["lp"], groups[1]["pb"]}), (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(groups[2]["filter"], "BCJ");
  EXPECT_EQ(groups[2]["codec"], "Bzip2");
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(report.files[i].group, i + 1);
}

}  // namespace
}  // namespace qm
