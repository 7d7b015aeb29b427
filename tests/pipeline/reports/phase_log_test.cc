#include "pipeline/reports/phase_log.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/text_format.h"
#include "helpers/scripted_runner.h"
#include "pipeline/reports/json_report.h"
#include "pipeline/reports/summary.h"

namespace qm {
namespace {

using json = nlohmann::json;
using testing::scripted_runner;

run_request compressing(std::uint64_t data_bytes) {
  run_request request{"7zz", {"a"}, {}, {}};
  request.data_bytes = data_bytes;
  return request;
}

// Each phase is charged exactly the processor seconds and bytes of the runs made while it
// lasted, a run that fails included, and the report and /timing carry them phase by phase.
TEST(PhaseLog, EachPhaseCarriesTheCostOfItsOwnRuns) {
  // A run costs a second of CPU per kB it compresses; a listing (no bytes) an eighth.
  scripted_runner scripted([](const run_request& request) {
    return request.data_bytes == 3000 ? std::nullopt : std::optional<std::uint64_t>(100);
  });
  scripted.cpu_seconds = [](const run_request& request) {
    return request.data_bytes == 0 ? 0.125 : static_cast<double>(request.data_bytes) / 1000.0;
  };
  counting_runner counter(scripted);
  series_log series;
  archive_report report;
  {
    phase_log phases(counter, series, report.phases);
    counter.run(compressing(0), {});  // before any phase: in the totals only
    phases.begin("files");
    for (const std::uint64_t bytes : {1000, 2000, 0}) counter.run(compressing(bytes), {});
    phases.begin("groups");
    for (const std::uint64_t bytes : {3000, 4500}) counter.run(compressing(bytes), {});  // the first fails
  }
  EXPECT_DOUBLE_EQ(counter.cpu_seconds(), 10.75);
  EXPECT_EQ(counter.data_bytes(), 10500u);
  ASSERT_EQ(report.phases.size(), 2u);
  struct expected_phase {
    const char* name;
    std::uint64_t runs;
    double cpu_seconds;
    std::uint64_t data_bytes;
  };
  const expected_phase expected[] = {{"files", 3, 3.125, 3000}, {"groups", 2, 7.5, 7500}};

  report.cpu_seconds = counter.cpu_seconds();
  report.data_bytes = counter.data_bytes();
  const json line = json::parse(report_line(report, run_settings{}, archiver_identity{"7zz", "7zz", {26, 2, false}}));
  EXPECT_DOUBLE_EQ(line["archiver_runs"]["cpu_seconds"].get<double>(), 10.75);
  EXPECT_EQ(line["archiver_runs"]["data_bytes"], 10500);
  const std::vector<std::string> timing = phase_timing_lines(report);
  ASSERT_EQ(timing.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].name);
    const phase_tally& phase = report.phases[i];
    EXPECT_EQ(phase.name, expected[i].name);
    EXPECT_EQ(phase.runs, expected[i].runs);
    EXPECT_DOUBLE_EQ(phase.cpu_seconds, expected[i].cpu_seconds);
    EXPECT_EQ(phase.data_bytes, expected[i].data_bytes);
    const json& reported = line["archiver_runs"]["phases"][i];
    EXPECT_EQ(reported["phase"], expected[i].name);
    EXPECT_DOUBLE_EQ(reported["cpu_seconds"].get<double>(), expected[i].cpu_seconds);
    EXPECT_EQ(reported["data_bytes"], expected[i].data_bytes);
    const std::string head =
        std::string("Phase ") + expected[i].name + ": " + std::to_string(expected[i].runs) + " archiver runs, ";
    EXPECT_TRUE(timing[i].starts_with(head)) << timing[i];
    const std::string cost = format_text("%.3f CPU seconds, %llu bytes compressed\n", expected[i].cpu_seconds,
                                         static_cast<unsigned long long>(expected[i].data_bytes));
    EXPECT_TRUE(timing[i].ends_with(cost)) << timing[i];
  }
}

}  // namespace
}  // namespace qm
