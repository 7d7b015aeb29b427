#include "pipeline/reports/json_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "assembly/rivals/one_shot.h"

namespace qm {
namespace {

using json = nlohmann::json;

// Names a shell, a JSON writer or a terminal could mangle.
const std::string awkward = "say \"hi\"\\back\tslash ünïcödé";
// In UTF-8 the byte E9 must be followed by continuation bytes, but a space comes next, and FF
// never occurs. Each therefore turns into one U+FFFD in the readable name.
const std::string not_utf8 = std::string("caf\xE9 \xFF.bin");

archive_report sample_report() {
  archive_report report;
  report.succeeded = true;
  report.has_result = true;
  report.input_name = "in/" + awkward;
  report.input_kind = "7z";
  report.input_size = 1000;
  report.final_size = 800;
  report.result_path = "in/" + awkward + " (qlmk final best).7z";
  report.kept = search_result_label;
  report.archiver_runs = 42;
  report.wall_seconds = 12.5;
  report.readers = judge_readers({"BCJ2 LZMA2:20 LZMA:18:lc0:lp2 LZMA:18:lc0:lp2", "PPMD:o6:mem24"});
  report.cpu_seconds = 9.5;
  report.data_bytes = 70000;
  report.phases = {{"input", 2, 0.5, 0.25, {}},
                   {"files", 30, 8.0, 7.5, {{"BCJ2", 3, 2, 16000, 0.5004, {0.1, 0.2004, 0.15}}}, 6.2504, 48000},
                   {"groups", 8, 3.0, 2.0, {}},
                   {"one_shots", 2, 0.75, 0.5, {}}};
  report.kept_id = result_id{result_source::search};
  report.candidates = {{search_result_label, 790, {result_source::search}},
                       {quick_search_result_label, 820, {result_source::quick_search}},
                       {"7-Zip -mx=9", 850, {result_source::one_shot, 0}},
                       {"7-Zip -mx=9 -m0=PPMd", 900, {result_source::one_shot, 1}}};
  param_record exe{filter_bcj2, 0, codec_lzma2, 3, 0, 2};
  param_record text{filter_delta, 4, codec_ppmd, 6, 0, 0};
  report.files = {{awkward, 600, exe, 1}, {not_utf8, 400, text, 2}};
  report.groups = {{1, exe, {awkward}, 600}, {2, text, {not_utf8}, 400}};
  report.result_files[awkward] = {"BCJ2 LZMA2:24 LZMA:20", 500};
  report.result_files[not_utf8] = {"Delta:4 PPMD:o6:mem24", 280};
  report.warnings = {"Warning: \"" + awkward + "\" was odd"};
  return report;
}

TEST(JsonReport, EveryFieldReadsBackAndNamesRoundTripExactly) {
  run_settings settings;
  settings.archiver_path = "/usr/bin/7zz";
  settings.jobs = 2;
  settings.skipped_filters.set(filter_bcj);
  archiver_identity archiver{"7zz", "/usr/bin/7zz", {26, 2, false}};
  const std::string line = report_line(sample_report(), settings, archiver);
  ASSERT_EQ(line.find('\n'), std::string::npos);  // one line per input
  const json report = json::parse(line);

  EXPECT_EQ(report["report_format"], report_format);
  EXPECT_EQ(report["input"]["name"], "in/" + awkward);
  EXPECT_EQ(report["input"]["kind"], "7z");
  EXPECT_EQ(report["input"]["size"], 1000);
  EXPECT_TRUE(report["succeeded"].get<bool>());
  EXPECT_TRUE(report["error"].is_null());

  const json& result = report["result"];
  EXPECT_EQ(result["path"], "in/" + awkward + " (qlmk final best).7z");
  EXPECT_EQ(result["size"], 800);
  EXPECT_EQ(result["kept"], search_result_label);
  EXPECT_EQ(result["saving_vs_input"]["bytes"], 200);
  EXPECT_DOUBLE_EQ(result["saving_vs_input"]["percent"].get<double>(), 20.0);
  ASSERT_EQ(result["candidates"].size(), 4u);
  EXPECT_EQ(result["candidates"][2]["label"], "7-Zip -mx=9");
  EXPECT_EQ(result["candidates"][2]["size"], 850);
  // Against the smaller one-shot (the quick search's result is none), on the sizes before the
  // folder entries.
  EXPECT_EQ(result["saving_vs_one_shot"]["bytes"], 60);
  EXPECT_EQ(result["oldest_7zip"], "16.02");
  // Every reader that opens it by its /compat# name, and those that do not with what they lack.
  std::vector<std::string> opening;
  for (const auto& reader : result["opens_with"]) opening.push_back(reader["compat"]);
  EXPECT_EQ(opening, (std::vector<std::string>{"1602", "libarchive", "libarchive3.7", "libarchive3.8", "unar",
                                               "sharpcompress", "jbinding"}));
  EXPECT_EQ(result["opens_with"][0]["reader"], "7-Zip 16.02 or later");
  EXPECT_EQ(result["not_opened_by"],
            (json::array({{{"reader", "py7zr 1.x"}, {"compat", "py7zr"}, {"lacks", {"BCJ2"}}},
                          {{"reader", "py7zr 0.11"}, {"compat", "py7zr0.11"}, {"lacks", {"BCJ2", "PPMd"}}}})));
  EXPECT_EQ(result["decode_memory"], (json{{"bytes", 16 << 20}, {"dictionary", 1 << 20}, {"ppmd_memory", 16 << 20}}));
  EXPECT_TRUE(result["earlier_result"].is_null());
  archive_report kept_earlier = sample_report();
  kept_earlier.earlier_result = earlier_result_note{780, true, ""};
  const json earlier = json::parse(report_line(kept_earlier, settings, archiver))["result"]["earlier_result"];
  EXPECT_EQ(earlier, (json{{"size", 780}, {"kept", true}}));

  EXPECT_EQ(report["archiver_runs"]["total"], 42);
  EXPECT_DOUBLE_EQ(report["archiver_runs"]["wall_seconds"].get<double>(), 12.5);
  EXPECT_DOUBLE_EQ(report["archiver_runs"]["cpu_seconds"].get<double>(), 9.5);
  EXPECT_EQ(report["archiver_runs"]["data_bytes"], 70000);
  ASSERT_EQ(report["archiver_runs"]["phases"].size(), 4u);
  // Durations to the millisecond.
  const json series = {{"first_label", "BCJ2"}, {"trials", 3},         {"judged", 2},
                       {"data_bytes", 16000},   {"wall_seconds", 0.5}, {"run_seconds", {0.1, 0.2, 0.15}}};
  EXPECT_EQ(report["archiver_runs"]["phases"][1], (json{{"phase", "files"},
                                                         {"runs", 30},
                                                         {"wall_seconds", 8.0},
                                                         {"run_seconds", 7.5},
                                                         {"cpu_seconds", 6.25},
                                                         {"data_bytes", 48000},
                                                         {"series", json::array({series})}}));
  EXPECT_EQ(report["archiver_runs"]["phases"][0]["series"], json::array());

  EXPECT_EQ(report["archiver"],
            (json{{"name", "7-Zip"}, {"version", "26.02"}, {"program", "7zz"}, {"location", "/usr/bin/7zz"}}));
  const json& used = report["settings"];
  EXPECT_EQ(used["archiver"], "/usr/bin/7zz");
  EXPECT_EQ(used["dictionary"], "512m");
  EXPECT_EQ(used["level"], 3);
  EXPECT_EQ(used["jobs"], 2);
  EXPECT_TRUE(used["ppmd_limit_mb"].is_null());
  EXPECT_TRUE(used["compat"].is_null());
  EXPECT_EQ(used["disabled"], json::array({"BCJ"}));
  EXPECT_FALSE(used["fast"].get<bool>());

  const json& files = report["files"];
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]["name"], awkward);
  EXPECT_FALSE(files[0].contains("name_hex"));
  EXPECT_EQ(files[0]["size"], 600);
  EXPECT_EQ(files[0]["filter"], "BCJ2");
  EXPECT_EQ(files[0]["codec"], "LZMA2");
  EXPECT_EQ(files[0]["lc"], 3);
  EXPECT_EQ(files[0]["lp"], 0);
  EXPECT_EQ(files[0]["pb"], 2);
  EXPECT_EQ(files[0]["group"], 1);
  EXPECT_EQ(files[0]["result_method"], "BCJ2 LZMA2:24 LZMA:20");
  // Not UTF-8: readable with U+FFFD, exact in hexadecimal.
  EXPECT_EQ(files[1]["name"], "caf\xEF\xBF\xBD \xEF\xBF\xBD.bin");
  EXPECT_EQ(files[1]["name_hex"], "636166e920ff2e62696e");
  EXPECT_EQ(files[1]["filter"], "Delta");
  EXPECT_EQ(files[1]["delta_distance"], 4);
  EXPECT_EQ(files[1]["codec"], "PPMd");
  EXPECT_EQ(files[1]["order"], 6);
  EXPECT_FALSE(files[1].contains("lc"));

  const json& groups = report["groups"];
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]["number"], 1);
  EXPECT_EQ(groups[0]["method"], "BCJ2 LZMA2:24 LZMA:20");
  EXPECT_EQ(groups[0]["input_bytes"], 600);
  EXPECT_EQ(groups[0]["packed_bytes"], 500);
  EXPECT_EQ(groups[0]["members"], json::array({awkward}));
  EXPECT_FALSE(groups[0].contains("members_hex"));
  EXPECT_EQ(groups[1]["members_hex"], json::array({"636166e920ff2e62696e"}));
  EXPECT_EQ(groups[1]["codec"], "PPMd");

  EXPECT_EQ(report["warnings"], json::array({"Warning: \"" + awkward + "\" was odd"}));
}

// The filters left out, then the codecs. "/noexeppm" leaves out PPMd and Bzip2 for every
// file, and the report says so.
TEST(JsonReport, DisabledListsEverySkipInItsOrder) {
  run_settings settings;
  // Delta is set before BCJ2, yet BCJ2 is expected first: the report's order is fixed and does not
  // follow the order of setting.
  settings.skipped_filters.set(filter_delta);
  settings.skipped_filters.set(filter_bcj2);
  settings.no_exe_ppmd = settings.no_deflate = settings.no_bzip2 = true;
  const json report = json::parse(report_line(sample_report(), settings, archiver_identity{}));
  EXPECT_EQ(report["settings"]["disabled"], json::array({"BCJ2", "Delta", "PPMd and Bzip2", "Deflate", "Bzip2"}));
}

TEST(JsonReport, AFailedInputOrAOneShotResultSaysSo) {
  archive_report failed = sample_report();
  failed.succeeded = false;
  failed.error = "the rebuilt archive does not match the input";
  json report = json::parse(report_line(failed, run_settings{}, archiver_identity{}));
  EXPECT_FALSE(report["succeeded"].get<bool>());
  EXPECT_EQ(report["error"], "the rebuilt archive does not match the input");
  EXPECT_TRUE(report["result"].is_null());

  // When 7-Zip's own archive is kept, the result's listing does not describe the groups.
  archive_report one_shot = sample_report();
  one_shot.kept = "7-Zip -mx=9";
  one_shot.kept_id = result_id{result_source::one_shot, 0};
  one_shot.candidates = {{"7-Zip -mx=9", 780, {result_source::one_shot, 0}},
                         {search_result_label, 790, {result_source::search}}};
  report = json::parse(report_line(one_shot, run_settings{}, archiver_identity{}));
  EXPECT_EQ(report["result"]["saving_vs_one_shot"]["bytes"], 0);
  EXPECT_TRUE(report["groups"][0]["method"].is_null());
  EXPECT_TRUE(report["groups"][0]["packed_bytes"].is_null());
  EXPECT_EQ(report["files"][0]["result_method"], "BCJ2 LZMA2:24 LZMA:20");

  // A one-shot is told by what it is, not by its label: any row of the table counts.
  archive_report rival = sample_report();
  rival.candidates.push_back({"a one-shot of another label", 800, {result_source::one_shot, 2}});
  report = json::parse(report_line(rival, run_settings{}, archiver_identity{}));
  EXPECT_EQ(report["result"]["saving_vs_one_shot"]["bytes"], 10);
}

}  // namespace
}  // namespace qm
